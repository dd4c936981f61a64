#pragma once

// A stand-in program for launcher-script tests: it prints its working folder, then each of its
// arguments in brackets on a line of its own, so a test sees exactly what reached the process.

#include <filesystem>
#include <span>
#include <string>

namespace testing_support {

// Writes the program (a shell script, mode 0700) at `path`; the parent folder must exist.
void write_argument_printer(const std::filesystem::path& path);

// What the program prints when it runs in `folder` with `arguments`.
std::string printed_arguments(const std::filesystem::path& folder, std::span<const std::string> arguments);

}  // namespace testing_support
