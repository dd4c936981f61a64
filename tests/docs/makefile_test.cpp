// The README's commands work on a fresh clone, each by itself: every target of the Makefile that
// runs the build's programs has them built first. A target whose recipe hands the build folder to
// a script (the tests, the benchmarks, the window test: each runs many of the build's programs and
// fixtures) depends on `build`, directly or through another target; one whose recipe runs a
// program of the build itself depends on `build` or builds that program by name on an earlier
// line. The check reads the forms the Makefile uses: `name: prerequisites` lines, recipe lines
// that start with a tab, and `$(BUILD)` for the build folder.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

struct Rule {
  std::vector<std::string> prerequisites;
  std::vector<std::vector<std::string>> recipe;  // each line's words, without make's line prefixes
};

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::map<std::string, Rule> read_rules(const std::string& makefile) {
  std::map<std::string, Rule> rules;
  Rule* current = nullptr;
  std::istringstream in(makefile);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with('\t')) {
      std::string command = line.substr(1);
      command.erase(0, command.find_first_not_of("@-+ "));
      if (current) current->recipe.push_back(words_of(command));
      continue;
    }
    if (line.empty() || line.starts_with('#')) continue;
    const auto colon = line.find(':');
    const auto equals = line.find('=');
    current = nullptr;
    // A variable (`BUILD ?= build`, `X := y`) or a special target (.PHONY) is no rule to check.
    if (colon == std::string::npos || (equals != std::string::npos && equals <= colon + 1) || line.starts_with('.')) {
      continue;
    }
    current = &rules[line.substr(0, colon)];
    current->prerequisites = words_of(line.substr(colon + 1));
  }
  return rules;
}

bool depends_on_build(const std::map<std::string, Rule>& rules, const std::string& target, int depth = 0) {
  if (target == "build") return true;
  const auto rule = rules.find(target);
  if (rule == rules.end() || depth > 16) return false;
  return std::ranges::any_of(rule->second.prerequisites,
                             [&](const std::string& prerequisite) { return depends_on_build(rules, prerequisite, depth + 1); });
}

// The program an earlier `cmake --build $(BUILD) ... --target A B` line of the recipe built by name.
bool built_by_name(const std::vector<std::vector<std::string>>& earlier, const std::string& program) {
  return std::ranges::any_of(earlier, [&](const std::vector<std::string>& words) {
    const auto target = std::ranges::find(words, "--target");
    return !words.empty() && words[0] == "cmake" && std::find(target, words.end(), program) != words.end();
  });
}

// One line per run of the build's programs that nothing has built before it.
std::vector<std::string> unbuilt_runs(const std::string& makefile) {
  const std::string build_folder = "$(BUILD)";
  const auto rules = read_rules(makefile);
  std::vector<std::string> findings;
  for (const auto& [name, rule] : rules) {
    if (depends_on_build(rules, name)) continue;
    for (std::size_t at = 0; at < rule.recipe.size(); ++at) {
      const std::vector<std::string>& words = rule.recipe[at];
      if (words.empty()) continue;
      const std::string& command = words[0];
      if (command.starts_with(build_folder + "/")) {
        const std::string program = command.substr(build_folder.size() + 1);
        const std::vector<std::vector<std::string>> earlier(rule.recipe.begin(), rule.recipe.begin() + at);
        if (!built_by_name(earlier, program)) {
          findings.push_back(fmt::format("{}: runs {}, which neither `build` nor an earlier line builds", name, command));
        }
      } else if (command.find('/') != std::string::npos &&
                 std::any_of(words.begin() + 1, words.end(), [&](const std::string& w) { return w.starts_with(build_folder); })) {
        findings.push_back(fmt::format("{}: hands the build folder to {} without depending on `build`", name, command));
      }
    }
  }
  return findings;
}

TEST(Makefile, EveryTargetBuildsWhatItRuns) {
  const auto makefile = std::filesystem::path(QUELLORIN_TEST_SOURCE_DIR).parent_path() / "Makefile";
  const std::string text = testing_support::read_file(makefile);
  ASSERT_NE(text.find("\nbench:"), std::string::npos) << makefile;
  EXPECT_EQ(unbuilt_runs(text), std::vector<std::string>{}) << fmt::format("{}", fmt::join(unbuilt_runs(text), "\n"));
}

// The check as it reads planted Makefiles: the bench and window-test targets as they once were (on a
// fresh clone the benchmarks waited on a driver never built), a program run without being built,
// and the forms that pass.
TEST(Makefile, TheCheckAsItReadsPlantedRules) {
  const std::string head =
      "BUILD ?= build\nJOBS ?= $(shell nproc)\n.PHONY: run bench\nconfigure:\n\t@cmake -S . -B $(BUILD)\n"
      "build: configure\n\t@cmake --build $(BUILD) -j $(JOBS)\n";
  const struct {
    const char* rules;
    std::vector<std::string> findings;
  } cases[] = {
      {"bench: configure\n\t@cmake --build $(BUILD) --target benchmarks\n\t@scripts/bench $(BUILD)\n",
       {"bench: hands the build folder to scripts/bench without depending on `build`"}},
      {"screenshot: configure\n\t@cmake --build $(BUILD) --target test_gui\n"
       "\t@tests/gui/under_xvfb.sh $(BUILD)/tests/test_gui --gtest_filter=A.B\n\tcp $(BUILD)/a.png docs/a.png\n",
       {"screenshot: hands the build folder to tests/gui/under_xvfb.sh without depending on `build`"}},
      {"run: configure\n\t$(BUILD)/quellorin\n",
       {"run: runs $(BUILD)/quellorin, which neither `build` nor an earlier line builds"}},
      {"run: configure\n\t@cmake --build $(BUILD) --target quellorin-headless\n\t$(BUILD)/quellorin\n",
       {"run: runs $(BUILD)/quellorin, which neither `build` nor an earlier line builds"}},
      {"run: configure\n\t@cmake --build $(BUILD) -j $(JOBS) --target quellorin\n\t$(BUILD)/quellorin\n", {}},
      {"test: build\n\t@scripts/test $(BUILD)\n# a comment\n\ncheck: test\n\t@scripts/bench $(BUILD)\n", {}},
      {"fuzz: configure\n\t@scripts/fuzz 30\n", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unbuilt_runs(head + c.rules), c.findings) << c.rules;
  }
}

}  // namespace
