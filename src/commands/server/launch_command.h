#pragma once

// How a server process is launched: the Java command line built from the launch settings, or a
// launcher script run by the shell. The result only describes the process; the platform layer
// starts it (arguments reach the child as they are, no quoting happens on the way).

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/models/runtime_config.h"

// A process to start: the program (a path, or a bare name looked up through PATH), its arguments
// after the program name, and environment variables set for the child only (added to, or
// replacing, those of this program).
struct ProcessCommand {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> environment;
  // A launcher script: the server is the shell's child, so stopping reaches the whole group.
  bool script = false;
};

// The Java program of the settings: `javaPath` trimmed, "java" when absent or blank.
std::string java_program(const RuntimeConfig& config);

// The JVM options of `extraArgs`: split at Unicode white space outside double quotes; a double
// quote toggles quoting and is dropped; empty tokens are not emitted; an unclosed quote runs to the
// end. Backslashes are ordinary characters.
std::vector<std::string> split_extra_args(std::string_view text);

// java -Xms{ram}M -Xmx{ram}M [-XX:+AlwaysPreTouch] [-Dfile.encoding=…] [extra…] -jar {jarName} [nogui]
ProcessCommand build_java_command(const RuntimeConfig& config);

// "/bin/sh" with the script's file name (run in the server folder). A chosen Java (a path, not the
// word java) is put first on PATH and its home becomes JAVA_HOME, for the child only.
std::expected<ProcessCommand, std::string> build_script_command(std::string_view script, const RuntimeConfig& config);
