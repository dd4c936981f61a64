#pragma once

// A log read as entries: a line and the Java stack trace that follows it (the exception line, its
// frames, its "Caused by" parts). An entry tells who threw: the first frame of the trace that is
// not the server's, the loaders' or the JDK's is the plugin's or the mod's code (its culprit).

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace diagnostics {

// A trace's own lines: a frame ("at …"), "... N more", "Caused by: …", "Suppressed: …".
bool is_trace_line(std::string_view line);

// The packages of the servers, the loaders, the libraries they ship and the JDK; code outside them
// is a plugin's or a mod's.
const std::vector<std::string_view>& server_packages();
bool in_server_package(std::string_view class_name);

struct EntryLine {
  std::string_view text;  // without its line feed, nor a carriage return before it
  std::size_t at = 0;     // where it begins in the text read
};

// The lines between an entry's first line and the first line of its trace, and between a "Caused
// by" line and its frames, that still belong to it (an exception message over several lines).
inline constexpr std::size_t kLeadLines = 8;

struct LogEntry {
  std::vector<EntryLine> lines;  // the first line, then the trace
  std::size_t end = 0;           // where the line after the entry begins
};

// The entry that begins with the line at `at` of `text`: that line and the trace that follows it,
// or nothing when no trace follows. Reads only forward from `at`, and the end of the text ends it.
std::optional<LogEntry> read_entry(std::string_view text, std::size_t at);

// The plugin's prefix a line is logged under ("[12:00:01 WARN]: [Name] …", BungeeCord's
// "12:00:01 [WARNING] [Name] …", Velocity's "[12:00:01 ERROR] [name]: …"), or nothing.
std::optional<std::string_view> plugin_prefix(std::string_view line);

enum class Owner { plugin, mod };

// What an entry's trace shows by itself.
struct TraceReading {
  enum class Failure {
    none,
    linkage,  // a plugin or mod built for another version, or missing a library
    mixin,    // a mod's mixin failed: its handler threw, or its configuration is named
  };
  Failure failure = Failure::none;
  std::optional<std::size_t> culprit;  // the culprit frame's index in the entry's lines
  Owner owner = Owner::mod;            // whose code the culprit is
  std::size_t naming_line = 0;         // the line that names the plugin or mod (with a failure)
};
TraceReading read_trace(const LogEntry& entry);

// A watchdog's dump of a thread from its "Current Thread: …" line at `at` of `text`: the lines up
// to "Stack:" ("PID: …", the monitors it holds) and the frames after it, one a line with the log
// header in front ("[12:00:30 ERROR]: \t\tcom.example.Foo.bar(Foo.java:12)"). The culprit frame
// (the first of the stack's first 64 that is not the server's) and the host whose frame first
// follows it.
// A line of a dump's stack: a frame with nothing before it but the log header and blanks.
bool is_dump_frame(std::string_view line);
struct DumpReading {
  std::optional<std::string_view> culprit;  // its line
  std::optional<Owner> owner;
};
DumpReading read_dump(std::string_view text, std::size_t at);

}  // namespace diagnostics
