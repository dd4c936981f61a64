#include "commands/diagnostics/log_trace.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace diagnostics {
namespace {

constexpr std::size_t kCulpritFrames = 20;
// A stalled main thread is often deep in the JDK's networking or I/O below the code that called it.
constexpr std::size_t kDumpFrames = 64;

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_front(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  return text;
}

// A line's text after the log header that a logger put in front of it ("[12:00:01 WARN]: ",
// "[12:00:01] [Server thread/ERROR]: "): a trace printed to the console comes that way, one
// logged line per frame. Only the brackets count, never their lengths, so that a line reads the
// same before and after bytes that are not UTF-8 were replaced.
std::string_view body(std::string_view line) {
  line = trim_front(line);
  if (!line.starts_with('[')) return line;
  std::size_t at = 0;
  while (at < line.size() && line[at] == '[') {
    std::size_t close = line.find(']', at);
    if (close == std::string_view::npos) return line;
    at = close + 1;
    if (at < line.size() && line[at] == ' ' && at + 1 < line.size() && line[at + 1] == '[') ++at;
  }
  if (line.substr(at).starts_with(": ")) return trim_front(line.substr(at + 2));
  return line;
}

bool name_byte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// The length of a Java class name (two or more dotted parts) at the start of `text`, or 0.
std::size_t qualified_name(std::string_view text) {
  std::size_t at = 0, dots = 0;
  for (;;) {
    std::size_t begin = at;
    while (at < text.size() && name_byte(text[at])) ++at;
    if (at == begin || std::isdigit(static_cast<unsigned char>(text[begin]))) return 0;
    if (at < text.size() && text[at] == '.') {
      ++dots;
      ++at;
      continue;
    }
    return dots > 0 ? at : 0;
  }
}

// The exception class a line begins with ("java.lang.NoSuchMethodError: …", "Exception in thread
// "main" java.lang.…"), or nothing.
std::optional<std::string_view> exception_class(std::string_view line) {
  std::string_view text = body(line);
  if (text.starts_with("Exception in thread \"")) {
    std::size_t close = text.find("\" ", 21);
    if (close == std::string_view::npos) return std::nullopt;
    text = text.substr(close + 2);
  }
  std::size_t length = qualified_name(text);
  if (length == 0 || (length < text.size() && text[length] != ':')) return std::nullopt;
  return text.substr(0, length);
}

// A "Caused by: …" or "Suppressed: …" line's exception class, from the line's body.
std::optional<std::string_view> cause_in(std::string_view text) {
  for (std::string_view word : {std::string_view("Caused by: "), std::string_view("Suppressed: ")}) {
    if (text.starts_with(word)) {
      text.remove_prefix(word.size());
      std::size_t length = qualified_name(text);
      return text.substr(0, length);
    }
  }
  return std::nullopt;
}

struct Frame {
  std::string_view class_name, method;
};

// A frame "module/pkg.Class.method(File.java:12) …", as a trace prints it after "at " and a
// watchdog's dump with nothing before it: its class and method.
std::optional<Frame> frame_of(std::string_view text) {
  std::size_t open = text.find('(');
  if (open == std::string_view::npos || open == 0) return std::nullopt;
  std::string_view where = text.substr(0, open);
  if (std::ranges::any_of(where, blank)) return std::nullopt;
  // A module or class loader's name stands before a "/" (Java 9 on).
  if (std::size_t slash = where.rfind('/'); slash != std::string_view::npos) where.remove_prefix(slash + 1);
  std::size_t dot = where.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return Frame{where.substr(0, dot), where.substr(dot + 1)};
}

// A trace's frame "at …", from the line's body.
std::optional<Frame> frame_in(std::string_view text) {
  if (!text.starts_with("at ")) return std::nullopt;
  return frame_of(text.substr(3));
}

bool in_packages(std::string_view class_name, const auto& packages) {
  return std::ranges::any_of(packages, [&](std::string_view package) {
    return class_name.starts_with(package) && (class_name.size() == package.size() || class_name[package.size()] == '.');
  });
}

// The code that calls a plugin's or a mod's: the frame after the culprit tells whose it is.
constexpr std::array<std::string_view, 6> kPluginHosts = {
    "org.bukkit", "io.papermc.paper.plugin", "com.destroystokyo.paper.event", "co.aikar.timings", "com.velocitypowered",
    "net.md_5.bungee"};
constexpr std::array<std::string_view, 6> kModHosts = {"net.minecraftforge", "net.neoforged",  "cpw.mods",
                                                       "net.fabricmc",       "org.quiltmc",    "org.spongepowered.asm"};

std::optional<Owner> host_of(std::string_view class_name) {
  if (in_packages(class_name, kPluginHosts)) return Owner::plugin;
  if (in_packages(class_name, kModHosts)) return Owner::mod;
  return std::nullopt;
}

// A mixin's handler merged into the class it targets. The hybrids (Arclight, Mohist's Banner and
// Youer) build the Bukkit line into the game with mixins of their own, whose methods they name
// "arclight$…", "banner$…" and "youer$…": those handlers are the server's code, not a mod's.
bool mixin_handler(const Frame& frame) {
  if (!frame.method.starts_with("handler$")) return false;
  return std::ranges::none_of(std::array<std::string_view, 3>{"$arclight$", "$banner$", "$youer$"},
                              [&](std::string_view hybrid) { return frame.method.contains(hybrid); });
}

// The linkage errors: code built against another version of the server or a mod, or missing a
// library.
constexpr std::array<std::string_view, 5> kLinkageErrors = {"NoSuchMethodError", "NoClassDefFoundError",
                                                            "ClassNotFoundException", "AbstractMethodError",
                                                            "IncompatibleClassChangeError"};

std::string_view simple_name(std::string_view class_name) {
  std::size_t dot = class_name.rfind('.');
  return dot == std::string_view::npos ? class_name : class_name.substr(dot + 1);
}

bool token_end(char c) { return blank(c) || std::string_view("'\"()[]{},;:<>=").contains(c); }

// The first class or package that an exception's message names ("com/example/Lib",
// "'void net.minecraft.Foo.bar()'"), written with dots.
std::optional<std::string> named_class(std::string_view message) {
  for (std::size_t at = 0; at < message.size();) {
    while (at < message.size() && token_end(message[at])) ++at;
    std::size_t end = at;
    while (end < message.size() && !token_end(message[end])) ++end;
    std::string token(message.substr(at, end - at));
    if (token.find_first_of("./") != std::string::npos) {
      std::ranges::replace(token, '/', '.');
      return token;
    }
    at = end;
  }
  return std::nullopt;
}

// A mixin configuration that a line names ("sodium.mixins.json:…", "[mixins.create.json:…]").
bool names_mixin_config(std::string_view line) {
  for (std::size_t at = 0; at < line.size();) {
    while (at < line.size() && token_end(line[at])) ++at;
    std::size_t end = at;
    while (end < line.size() && !token_end(line[end])) ++end;
    std::string token(line.substr(at, end - at));
    std::ranges::transform(token, token.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (token.ends_with(".json") && token.find("mixin") != std::string::npos) return true;
    at = end;
  }
  return false;
}

struct LineSpan {
  std::string_view line;
  std::size_t next = 0;
};
LineSpan line_from(std::string_view text, std::size_t at) {
  std::size_t feed = text.find('\n', at);
  std::size_t end = feed == std::string_view::npos ? text.size() : feed;
  std::size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
  if (feed != std::string_view::npos && end > at && text[end - 1] == '\r') --end;
  return {text.substr(at, end - at), next};
}

using Frames = std::vector<std::pair<std::size_t, Frame>>;  // each with its place

// The first of the first `limit` frames that is not the server's: outside its packages, or a mod's
// mixin handler.
struct Culprit {
  std::size_t place = 0;
  bool handler = false;
};
std::optional<Culprit> culprit_of(const Frames& frames, std::size_t limit) {
  for (std::size_t f = 0; f < frames.size() && f < limit; ++f) {
    const Frame& frame = frames[f].second;
    const bool handler = mixin_handler(frame);
    if (handler || !in_server_package(frame.class_name)) return Culprit{f, handler};
  }
  return std::nullopt;
}

// The host whose frame first follows the culprit's: whose code the culprit is.
std::optional<Owner> caller_of(const Frames& frames, std::size_t culprit) {
  for (std::size_t f = culprit + 1; f < frames.size(); ++f) {
    if (auto owner = host_of(frames[f].second.class_name)) return owner;
  }
  return std::nullopt;
}

bool more_line(std::string_view text) {
  if (!text.starts_with("... ")) return false;
  std::size_t at = 4;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  return at > 4 && text.substr(at).starts_with(" more");
}

}  // namespace

bool is_trace_line(std::string_view line) {
  std::string_view text = body(line);
  return frame_in(text) || cause_in(text) || more_line(text) || text.find("common frames omitted") != std::string_view::npos;
}

const std::vector<std::string_view>& server_packages() {
  static const std::vector<std::string_view> packages = {
      "net.minecraft", "com.mojang",  "org.bukkit",      "org.spigotmc", "com.destroystokyo.paper", "io.papermc",
      "ca.spottedleaf", "co.aikar",   "net.kyori",       "net.minecraftforge", "cpw.mods",        "net.neoforged",
      "net.fabricmc",  "org.quiltmc", "org.spongepowered", "com.velocitypowered", "net.md_5",      "com.mohistmc",
      "io.izzel",      "io.netty",    "com.google",      "org.apache",   "it.unimi",                "org.slf4j",
      "org.yaml",      "joptsimple",  "org.jline",       "org.objectweb.asm", "java",               "javax",
      "jdk",           "sun",         "com.sun",
      // the game's hardware report (its bundled oshi), Mohist's 1.12 generation, Purpur
      "oshi",          "red.mohist",  "org.purpurmc"};
  return packages;
}

bool in_server_package(std::string_view class_name) { return in_packages(class_name, server_packages()); }

std::optional<LogEntry> read_entry(std::string_view text, std::size_t at) {
  LineSpan head = line_from(text, at);
  if (is_trace_line(head.line)) return std::nullopt;
  LogEntry entry;
  entry.lines.push_back({head.line, at});
  const bool head_throws = exception_class(head.line).has_value();
  std::vector<EntryLine> pending;  // lines that belong to the entry once a trace line follows them
  bool traced = false, after_cause = false;
  for (std::size_t pos = head.next; pos < text.size();) {
    LineSpan span = line_from(text, pos);
    if (is_trace_line(span.line)) {
      entry.lines.insert(entry.lines.end(), pending.begin(), pending.end());
      pending.clear();
      entry.lines.push_back({span.line, pos});
      entry.end = span.next;
      traced = true;
      after_cause = cause_in(body(span.line)).has_value();
    } else {
      // Before the trace: the exception and its message; after a cause: the cause's message.
      bool belongs = traced ? after_cause : (!pending.empty() || head_throws || exception_class(span.line).has_value());
      if (!belongs || pending.size() >= kLeadLines) break;
      pending.push_back({span.line, pos});
    }
    pos = span.next;
  }
  if (!traced) return std::nullopt;
  return entry;
}

std::optional<std::string_view> plugin_prefix(std::string_view line) {
  auto name_at = [&](std::size_t open, char close) -> std::optional<std::string_view> {
    if (open >= line.size() || line[open] != '[') return std::nullopt;
    std::size_t end = line.find(close == ' ' ? "] " : "]: ", open);
    if (end == std::string_view::npos || end == open + 1 || end - open - 1 > 64) return std::nullopt;
    std::string_view name = line.substr(open + 1, end - open - 1);
    bool plain = std::ranges::all_of(name, [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("_.- ").contains(c);
    });
    if (!plain || name.front() == ' ' || name.back() == ' ') return std::nullopt;
    return name;
  };
  // Paper, Spigot, vanilla and the hybrids: "[12:00:01 INFO]: [Name] …", "[…] [Server thread/INFO]: [Name] …",
  // "[…] [Server thread/INFO] [org.bukkit…/]: [Name] …".
  if (line.starts_with('[')) {
    std::size_t colon = line.find("]: ");
    if (colon != std::string_view::npos && line.find(' ', 1) < colon) {
      if (auto name = name_at(colon + 3, ' ')) return name;
    }
    // Velocity: "[12:00:01 INFO] [name]: …".
    std::size_t first = line.find("] [");
    if (first != std::string_view::npos && line.substr(1, first - 1).find(' ') != std::string_view::npos &&
        line.substr(1, first - 1).find('/') == std::string_view::npos) {
      if (auto name = name_at(first + 2, ':'); name && name->find('/') == std::string_view::npos &&
                                                  name->find(' ') == std::string_view::npos) {
        return name;
      }
    }
    return std::nullopt;
  }
  // BungeeCord: "12:00:01 [WARNING] [Name] …".
  if (line.size() > 9 && std::isdigit(static_cast<unsigned char>(line[0])) && line[8] == ' ' && line[9] == '[') {
    std::size_t level_end = line.find("] ", 9);
    if (level_end != std::string_view::npos) return name_at(level_end + 2, ' ');
  }
  return std::nullopt;
}

TraceReading read_trace(const LogEntry& entry) {
  struct Part {
    std::optional<std::string_view> exception;  // its class
    std::size_t exception_line = 0;
    std::vector<std::size_t> text_lines;  // the exception's line and its message's
    Frames frames;
  };
  std::vector<Part> parts(1);
  if (auto thrown = exception_class(entry.lines[0].text)) {
    parts[0].exception = thrown;
    parts[0].text_lines.push_back(0);
  }
  for (std::size_t i = 1; i < entry.lines.size(); ++i) {
    std::string_view line = entry.lines[i].text;
    std::string_view text = body(line);
    if (auto cause = cause_in(text)) {
      parts.push_back({*cause, i, {i}, {}});
    } else if (auto frame = frame_in(text)) {
      parts.back().frames.emplace_back(i, *frame);
    } else if (!is_trace_line(line)) {
      Part& part = parts.back();
      if (!part.exception) {
        if (auto thrown = exception_class(line)) {
          part.exception = thrown;
          part.exception_line = i;
        }
      }
      if (part.exception) part.text_lines.push_back(i);
    }
  }

  TraceReading reading;
  // The culprit, and the part and place of its frame.
  std::size_t culprit_part = 0;
  std::optional<Culprit> culprit;
  for (std::size_t p = 0; p < parts.size() && !culprit; ++p) {
    culprit = culprit_of(parts[p].frames, kCulpritFrames);
    culprit_part = p;
  }
  const bool handler = culprit && culprit->handler;
  if (culprit) reading.culprit = parts[culprit_part].frames[culprit->place].first;

  // Whose code it is: the first server or loader frame that called it, else any in the entry, else
  // the plugin prefix of the entry's first line.
  std::optional<Owner> owner;
  if (handler) owner = Owner::mod;
  if (!owner && culprit) owner = caller_of(parts[culprit_part].frames, culprit->place);
  for (std::size_t p = 0; p < parts.size() && !owner; ++p) {
    for (std::size_t f = 0; f < parts[p].frames.size() && !owner; ++f) owner = host_of(parts[p].frames[f].second.class_name);
  }
  if (!owner && plugin_prefix(entry.lines[0].text)) owner = Owner::plugin;
  reading.owner = owner.value_or(Owner::mod);

  if (handler) {
    reading.failure = TraceReading::Failure::mixin;
    reading.naming_line = *reading.culprit;
    return reading;
  }
  for (const Part& part : parts) {
    if (!part.exception) continue;
    if (std::ranges::find(kLinkageErrors, simple_name(*part.exception)) != kLinkageErrors.end()) {
      std::string_view line = body(entry.lines[part.exception_line].text);
      std::size_t colon = line.find(": ", line.find(*part.exception));
      std::optional<std::string> named;
      if (colon != std::string_view::npos) named = named_class(line.substr(colon + 2));
      if (reading.culprit || (named && !in_server_package(*named))) {
        reading.failure = TraceReading::Failure::linkage;
        reading.naming_line = reading.culprit ? *reading.culprit : part.exception_line;
        return reading;
      }
    }
    if (part.exception->starts_with("org.spongepowered.asm.mixin.")) {
      for (std::size_t i : part.text_lines) {
        if (names_mixin_config(entry.lines[i].text)) {
          reading.failure = TraceReading::Failure::mixin;
          reading.owner = Owner::mod;
          reading.naming_line = i;
          return reading;
        }
      }
    }
  }
  return reading;
}

bool is_dump_frame(std::string_view line) {
  const std::string_view text = body(line);
  return text.ends_with(')') && frame_of(text).has_value();
}

DumpReading read_dump(std::string_view text, std::size_t at) {
  // What a dump prints between its "Current Thread" line and the frames.
  constexpr std::array<std::string_view, 4> kDetails = {"PID: ", "Thread is waiting on monitor", "Locked on:", "Stack:"};
  Frames frames;
  std::vector<std::string_view> lines;
  for (std::size_t pos = line_from(text, at).next; pos < text.size() && frames.size() < kDumpFrames;) {
    const LineSpan span = line_from(text, pos);
    const std::string_view line = body(span.line);
    if (auto frame = is_dump_frame(span.line) ? frame_of(line) : std::nullopt) {
      frames.emplace_back(lines.size(), *frame);
      lines.push_back(span.line);
    } else if (!frames.empty() || std::ranges::none_of(kDetails, [&](std::string_view d) { return line.starts_with(d); })) {
      break;
    }
    pos = span.next;
  }
  DumpReading reading;
  const std::optional<Culprit> culprit = culprit_of(frames, kDumpFrames);
  if (!culprit || culprit->handler) return reading;
  reading.culprit = lines[frames[culprit->place].first];
  reading.owner = caller_of(frames, culprit->place);
  return reading;
}

}  // namespace diagnostics
