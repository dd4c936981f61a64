/*
 * Writes a small shell script to disk and predicts its output, so a test can compare the two; the
 * script's printf format and the string built in printed_arguments have to change together.
 */
#include "support/argument_printer.h"

#include <fstream>

namespace testing_support {

void write_argument_printer(const std::filesystem::path& path) {
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // its mode is set.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << "#!/bin/sh\npwd\nfor word in \"$@\"; do printf '[%s]\\n' \"$word\"; done\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

std::string printed_arguments(const std::filesystem::path& folder, std::span<const std::string> arguments) {
  std::string printed = folder.string() + "\n";
  for (const std::string& argument : arguments) printed += "[" + argument + "]\n";
  return printed;
}

}  // namespace testing_support
