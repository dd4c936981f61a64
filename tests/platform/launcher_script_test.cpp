/*
 * Checks the start script as exact text and by running it with /bin/sh, where a program that
 * prints its arguments stands in for Java. The words are chosen so that a gap in the quoting
 * changes the printed arguments or creates a witness file.
 */
#include "platform/launcher_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/argument_printer.h"
#include "support/run_program.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The stream closes on return, so the script is complete before the shell opens it.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Inside single quotes only the quote itself is special: it's becomes 'it'\''s', which closes,
// adds an escaped quote and reopens. The empty word needs its '' or it would vanish.
TEST(LauncherScript, QuotesEveryWordForTheShell) {
  EXPECT_EQ(launcher_script_text(std::vector<std::string>{"java", "-Xmx1M", "it's", "", "-jar", "server.jar"}),
            "#!/bin/sh\n"
            "cd \"$(dirname \"$0\")\" || exit 1\n"
            "exec 'java' '-Xmx1M' 'it'\\''s' '' '-jar' 'server.jar'\n");
}

// The script run by the real shell: the program gets every word exactly as written, runs in the
// script's own folder, and nothing of a word is run as shell code.
TEST(LauncherScript, TheShellRunsExactlyTheGivenWords) {
  // Resolves symbolic links, so the path matches the folder the program reports.
  const fs::path root = fs::canonical(testing_support::make_temp_dir("quellorin-launcher-"));
  const fs::path folder = root / "it's a $(folder)";
  const fs::path other = root / "elsewhere";
  fs::create_directories(folder);
  fs::create_directories(other);
  const fs::path program = folder / "fake java";
  testing_support::write_argument_printer(program);

  const fs::path witness = root / "ran";
  const std::vector<std::string> words = {
      program.string(),
      "-Xms1024M",
      "'; touch " + witness.string() + "; '",
      "$(touch " + witness.string() + ")",
      "`touch " + witness.string() + "`",
      "\"double\" \\back\\ $HOME ~ * ?",
      "two\nlines",
      "",
      "-Dname=a b",
      "'",
      "''",
  };
  const fs::path script = folder / "start.sh";
  write_file(script, launcher_script_text(words));

  auto result = testing_support::run_program({"/bin/sh", script.string()}, "", {{"PWD", other.string()}});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The first word is the program itself, hence subspan(1).
  EXPECT_EQ(result.out, testing_support::printed_arguments(folder, std::span(words).subspan(1)));
  EXPECT_FALSE(fs::exists(witness));

  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace platform
