#include "platform/launcher_script.h"

namespace platform {
namespace {

// Inside single quotes the POSIX shell takes every byte literally; only the quote itself has to
// leave the quotes, as '\''.
void append_quoted(std::string& out, std::string_view word) {
  out += '\'';
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
}

}  // namespace

std::string launcher_script_text(std::span<const std::string> program_and_arguments) {
  std::string text = "#!/bin/sh\ncd \"$(dirname \"$0\")\" || exit 1\nexec";
  for (const std::string& word : program_and_arguments) {
    text += ' ';
    append_quoted(text, word);
  }
  text += '\n';
  return text;
}

}  // namespace platform
