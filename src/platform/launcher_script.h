#pragma once

// The launcher script that the program writes beside "start.bat" for this system's own shell.
// "start.bat" keeps its Windows form byte for byte; this script runs the same process here.

#include <span>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kLauncherScriptName = "start.sh";

// The whole script: it changes into its own folder and replaces itself with the program and its
// arguments. Every word stands in single quotes, so nothing in a setting is read as shell code.
std::string launcher_script_text(std::span<const std::string> program_and_arguments);

}  // namespace platform
