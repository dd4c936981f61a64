#pragma once

// The JVM words of a folder's old launcher (its start.sh or start.bat) that an adopted server's
// launch settings carry on. The folder is not the user's own making, so a word is carried only
// when it is one of the tuning options of the table in launcher_flags.cpp, each by its exact name
// with its value checked as a number, a size or a percent: nothing the folder brings may load
// code, read further options from a file or write a file (an agent, a log file, an argument file,
// a hook command, a library or mod path). What the user types into the launch settings later is
// theirs and stays as typed.

#include <string>
#include <string_view>
#include <vector>

namespace core {

// The java line of a launcher: the words between the java program and "-jar", and the JAR named
// after it. Continued lines ("\" in a shell script, "^" in a batch file) read as one.
struct LauncherJavaLine {
  std::vector<std::string> jvm_words;
  std::string jar;  // empty when the launcher has no java line
};
LauncherJavaLine launcher_java_line(std::string_view text);

// What the launch settings set themselves: memory, pre-touch and the encoding.
bool is_settings_flag(std::string_view word);

// The old launcher's JVM words but the settings' own, in their order: the ones a start carries
// and the ones left out. "-XX:+UnlockExperimentalVMOptions" is carried only where a carried option
// needs it.
struct SortedLauncherFlags {
  std::vector<std::string> carried;
  std::vector<std::string> left_out;
};
SortedLauncherFlags sort_launcher_flags(const std::vector<std::string>& jvm_words);

}  // namespace core
