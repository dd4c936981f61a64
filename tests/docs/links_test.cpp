// The README and the pages of docs/ link to one another and into the tree; a clone of the
// repository must be able to follow every relative link. The check reads README.md and every
// docs/*.md of the source tree (nothing the build makes) and names each link whose file is missing,
// or lies in a folder a fresh clone does not have (the build folders, node_modules, frontend/dist),
// or whose #anchor names no heading of its page, as GitHub makes a heading's anchor.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

// The anchor GitHub gives a heading: lower case, spaces as hyphens, punctuation dropped (the
// ASCII signs, general punctuation such as "…" and "—", CJK signs), letters of any script kept.
std::string heading_slug(const std::string& heading) {
  std::string slug;
  for (std::size_t at = 0; at < heading.size();) {
    const auto [point, length] = utf8::decode(heading, at);
    if (point < 0x80) {
      const auto c = static_cast<unsigned char>(point);
      if (std::isalnum(c) || c == '-' || c == '_') {
        slug += static_cast<char>(std::tolower(c));
      } else if (c == ' ') {
        // Each space gives its own hyphen, with no merging: in "MB — the" the dash is dropped and
        // the two spaces around it remain, giving "mb--the".
        slug += '-';
      }
    } else if (!(point >= 0x2000 && point <= 0x206F) && !(point >= 0x3000 && point <= 0x303F) &&
               !(point >= 0xFF00 && point <= 0xFF0F)) {
      slug += heading.substr(at, length);
    }
    // Stepping by the decoded length lets a multi-byte character be judged and copied whole, not
    // byte by byte.
    at += length;
  }
  return slug;
}

// A paragraph (or heading) of a page with its code spans blanked, and the number of its first line.
struct Paragraph {
  int line = 0;
  // Line breaks outside code spans stay in the text, because broken_links counts them to find a
  // link's line.
  std::string text;
};

// Code spans may run over a line break within their paragraph; a lone backtick run is text.
std::string without_code_spans(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] != '`') {
      out += text[at++];
      continue;
    }
    // The min covers a text that ends in backticks, where find_first_not_of returns npos.
    const std::size_t run = std::min(text.find_first_not_of('`', at), text.size()) - at;
    const std::string fence(run, '`');
    std::size_t close = text.find(fence, at + run);
    // Only a run of the same length closes a span. A longer run is skipped whole, so in "`a``b`"
    // the two backticks in the middle do not close the span, and the last one does.
    while (close != std::string::npos && close + run < text.size() && text[close + run] == '`') {
      close = text.find(fence, text.find_first_not_of('`', close));
    }
    // Without a closing run the backticks are plain text, and reading goes on right after them so
    // that later links are still found.
    if (close == std::string::npos) {
      out += fence;
      at += run;
      continue;
    }
    // The space keeps the text on both sides apart: without it, "[x]`code`(y)" would turn into the
    // link "[x](y)".
    out += ' ';
    at = close + run;
  }
  return out;
}

// What read_page keeps of one file: the paragraphs are searched for links, and the anchors are
// what a "#anchor" pointing at this page is looked up in.
struct Page {
  std::vector<Paragraph> paragraphs;
  std::set<std::string> anchors;
};

// The page's text outside fenced and indented code blocks, by paragraph, and its headings' anchors
// (a repeated heading's with "-1", "-2" …).
Page read_page(const std::string& text) {
  Page page;
  std::istringstream in(text);
  std::string line;
  // The marker that opened the current fenced block; empty means outside one.
  std::string fence;
  // Starting as if after a blank line lets an indented block open on the first line of the page.
  bool previous_blank = true, in_indented = false;
  std::map<std::string, int> slugs_seen;
  Paragraph current;
  const auto end_paragraph = [&] {
    if (!current.text.empty()) page.paragraphs.push_back({current.line, without_code_spans(current.text)});
    current = {};
  };
  // The heading's text is captured without its closing "#" signs and the blanks around it.
  static const std::regex heading(R"(^ {0,3}#{1,6}\s+(.*?)\s*#*\s*$)");
  static const std::regex fence_line(R"(^ {0,3}(```+|~~~+))");
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch match;
    if (!fence.empty()) {
      // The closing marker must use the same character and be at least as long as the opening one:
      // "````" closes "```", but "```" does not close "````".
      if (std::regex_search(line, match, fence_line) && match[1].str().starts_with(fence)) fence.clear();
      continue;
    }
    if (std::regex_search(line, match, fence_line)) {
      end_paragraph();
      fence = match[1].str();
      continue;
    }
    const bool blank = line.find_first_not_of(" \t") == std::string::npos;
    // An indented block can start only after a blank line; an indented line right after text
    // continues that paragraph, and its links count. A blank line inside a block clears
    // in_indented but sets previous_blank, so the next indented line is code again.
    in_indented = !blank && (line.starts_with("    ") || line.starts_with('\t')) && (previous_blank || in_indented);
    previous_blank = blank;
    if (blank || in_indented) {
      end_paragraph();
      continue;
    }
    if (std::regex_match(line, match, heading)) {
      end_paragraph();
      // The slug comes from the raw heading, so words in a code span stay in the anchor; only the
      // paragraph stored below has its spans blanked.
      const std::string slug = heading_slug(match[1].str());
      // The count before the increment picks the suffix: the first "Notes" gives "notes", the
      // second "notes-1".
      const int seen = slugs_seen[slug]++;
      page.anchors.insert(seen == 0 ? slug : slug + "-" + std::to_string(seen));
      page.paragraphs.push_back({number, without_code_spans(match[1].str())});
      continue;
    }
    if (current.text.empty()) current.line = number;
    current.text += line + "\n";
  }
  // The last paragraph may have no blank line after it, so it is stored here.
  end_paragraph();
  return page;
}

std::string percent_decoded(const std::string& target) {
  std::string out;
  for (std::size_t i = 0; i < target.size(); ++i) {
    // Both digits must exist and be hexadecimal, which also keeps stoi from throwing. "a%20b"
    // becomes "a b", while a "%" without two such digits stays as written.
    if (target[i] == '%' && i + 2 < target.size() && std::isxdigit(static_cast<unsigned char>(target[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(target[i + 2]))) {
      out += static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += target[i];
    }
  }
  return out;
}

// What a clone lacks, as .gitignore names it: the build folders, node_modules, frontend/dist.
bool outside_a_clone(const fs::path& relative) {
  // The path must not be empty, since its first part is read; broken_links rules that out before
  // calling. The first test matches a prefix, so a top-level "build-debug" counts too, and
  // node_modules is found at any depth.
  return relative.begin()->string().starts_with("build") || relative.generic_string().starts_with("frontend/dist") ||
         std::ranges::any_of(relative, [](const fs::path& part) { return part == "node_modules"; });
}

// "page:line: target (why)" for every relative link of README.md and docs/*.md under `root` that
// a clone cannot follow.
std::vector<std::string> broken_links(const fs::path& root) {
  std::vector<fs::path> pages;
  if (fs::exists(root / "README.md")) pages.push_back(root / "README.md");
  if (fs::is_directory(root / "docs")) {
    // The iterator does not enter subfolders and gives no fixed order, which is why the findings
    // are sorted at the end.
    for (const auto& entry : fs::directory_iterator(root / "docs")) {
      if (entry.is_regular_file() && entry.path().extension() == ".md") pages.push_back(entry.path());
    }
  }
  // Each page is parsed once per path, even when many links point to it. It has to be a container
  // like std::map, whose insertions leave references valid: the loop below walks one page's
  // paragraphs while page_of may add another.
  std::map<fs::path, Page> read;
  const auto page_of = [&](const fs::path& file) -> const Page& {
    auto found = read.find(file);
    if (found == read.end()) found = read.emplace(file, read_page(testing_support::read_file(file))).first;
    return found->second;
  };
  // Inline links and pictures "[text](target "title")", and reference definitions "[label]: target".
  static const std::regex inline_link(R"(\]\(\s*<?([^)\s>]*)>?(?:\s+["'(][^)]*)?\))");
  static const std::regex reference(R"((?:^|\n) {0,3}\[[^\]]+\]:\s*<?([^\s>]+))");
  static const std::regex scheme(R"(^[A-Za-z][A-Za-z0-9+.-]*:)");
  std::vector<std::string> found;
  for (const fs::path& file : pages) {
    const std::string name = file.lexically_relative(root).generic_string();
    for (const Paragraph& paragraph : page_of(file).paragraphs) {
      for (const std::regex* form : {&inline_link, &reference}) {
        for (std::sregex_iterator it(paragraph.text.begin(), paragraph.text.end(), *form), end; it != end; ++it) {
          const std::string target = (*it)[1];
          // Targets that name a host or a scheme, such as "mailto:", lead out of the tree and are
          // not checked.
          if (target.empty() || target.starts_with("//") || std::regex_search(target, scheme)) continue;
          const int line = paragraph.line + static_cast<int>(std::count(paragraph.text.begin(),
                                                                        paragraph.text.begin() + it->position(1), '\n'));
          const std::string where = name + ":" + std::to_string(line) + ": " + target;
          const auto hash = target.find('#');
          // The "#" is cut off before decoding, so an encoded "%23" stays part of the file name.
          const std::string path_part = percent_decoded(target.substr(0, hash));
          // A bare "#anchor" means the page itself. Other targets start from the page's own
          // folder, and normalizing folds the ".." parts so that the next test can see a path that
          // climbs above the root.
          const fs::path linked = path_part.empty() ? file : (file.parent_path() / path_part).lexically_normal();
          const fs::path relative = linked.lexically_relative(root);
          // This comes first because a file outside the tree may well exist on this machine and
          // would pass the next test.
          if (relative.empty() || relative.begin()->string() == "..") {
            found.push_back(where + " (outside the tree)");
          } else if (!fs::exists(linked)) {
            found.push_back(where + " (no such file)");
          } else if (outside_a_clone(relative)) {
            found.push_back(where + " (made by the build, not in a clone)");
          } else if (hash != std::string::npos && linked.extension() == ".md" &&
                     !page_of(linked).anchors.contains(percent_decoded(target.substr(hash + 1)))) {
            found.push_back(where + " (no such heading)");
          }
        }
      }
    }
  }
  std::ranges::sort(found);
  return found;
}

TEST(DocumentLinks, EveryRelativeLinkOfTheReadmeAndDocsResolves) {
  const fs::path root = fs::path(QUELLORIN_TEST_SOURCE_DIR).parent_path();
  // broken_links skips a missing README or docs folder without a finding, so a wrong root would
  // pass with nothing read.
  ASSERT_TRUE(fs::exists(root / "README.md")) << root;
  ASSERT_TRUE(fs::is_directory(root / "docs")) << root;
  const auto found = broken_links(root);
  EXPECT_TRUE(found.empty()) << "links a clone cannot follow:\n" << fmt::format("{}", fmt::join(found, "\n"));
}

TEST(DocumentLinks, HeadingAnchorsAreGitHubs) {
  struct Case {
    const char* heading;
    const char* slug;
  } cases[] = {
      {"The servers screen", "the-servers-screen"},
      {"The page's start", "the-pages-start"},
      {"Server properties, launch settings and anti-xray", "server-properties-launch-settings-and-anti-xray"},
      {"`make bench` and its table", "make-bench-and-its-table"},
      {"What bounds the rows: 50 MB — the form…", "what-bounds-the-rows-50-mb--the-form"},
      {"서버 화면 (개요)", "서버-화면-개요"},
      {"snake_case and 1.21.4", "snake_case-and-1214"},
  };
  for (const auto& c : cases) EXPECT_EQ(heading_slug(c.heading), c.slug) << c.heading;
}

TEST(DocumentLinks, TheCheckAsItReadsAPlantedTree) {
  struct Case {
    const char* label;
    const char* text;  // from the fifth line of docs/page.md on
    int refused_line;  // 0: nothing refused
  } cases[] = {
      {"a page beside it", "See [the other page](other.md).", 0},
      {"a heading of another page", "See [its part](other.md#its-second-part).", 0},
      {"a repeated heading's second anchor", "See [the second](other.md#notes-1).", 0},
      {"a heading of its own page", "See [the top](#the-page).", 0},
      {"a heading with a code span", "See [the bench](other.md#make-bench-and-its-table).", 0},
      {"a picture in the tree", "![the window](window.png)", 0},
      {"a folder of the tree", "The [tests](../tests) and [sources](../src/).", 0},
      {"the README from docs", "Back to [the README](../README.md \"its title\").", 0},
      {"a web address", "See [Modrinth](https://modrinth.com/) and <https://example.org>.", 0},
      {"a mail address", "Write to [us](mailto:someone@example.org).", 0},
      {"a link inside a code span", "The form `[x](missing.md)` is written so.", 0},
      {"a link in a code span over a line break", "A span `starts here\nand [x](missing.md)` ends.", 0},
      {"a link in a fenced block", "```\n[x](missing.md)\n```", 0},
      {"a link in an indented block", "Text.\n\n    [x](missing.md)", 0},
      {"a missing page", "See [nothing](missing.md).", 5},
      {"a missing picture", "![the window](missing.png)", 5},
      {"a missing heading of another page", "See [its part](other.md#no-such-part).", 5},
      {"a missing heading of its own page", "See [below](#no-such-part).", 5},
      {"a reference definition to a missing page", "See [the page][p].\n\n[p]: missing.md", 7},
      {"a file the build makes", "The [picture](../build/test-artifacts/window.png).", 5},
      {"a page outside the tree", "See [the parent](../../README.md).", 5},
      {"a link after a code span on the next line", "A `span`\nthen [x](missing.md).", 6},
  };
  const fs::path root = fs::path(::testing::TempDir()) / "document-links";
  for (const auto& c : cases) {
    // Each case starts from an empty tree, so nothing is left over from an earlier case or run.
    fs::remove_all(root);
    fs::create_directories(root / "docs");
    fs::create_directories(root / "tests");
    fs::create_directories(root / "src");
    fs::create_directories(root / "build" / "test-artifacts");
    // The file really exists, so its case is refused for its folder and not as missing. Each
    // temporary stream closes at the end of its statement, so the content is written before the
    // check reads it.
    std::ofstream(root / "build" / "test-artifacts" / "window.png") << "png";
    std::ofstream(root / "docs" / "window.png") << "png";
    std::ofstream(root / "README.md") << "# Planted\n";
    std::ofstream(root / "docs" / "other.md") << "# Other\n\n## Its second part\n\n## Notes\n\n## Notes\n\n## `make bench` and its table\n";
    std::ofstream(root / "docs" / "page.md") << "# The page\n\nA line.\n\n" << c.text << "\n";
    const auto found = broken_links(root);
    EXPECT_EQ(found.size(), c.refused_line ? 1u : 0u) << c.label << "\n" << fmt::format("{}", fmt::join(found, "\n"));
    // The size is tested again because EXPECT_EQ does not stop the test, and front() needs an
    // element.
    if (c.refused_line && found.size() == 1) {
      EXPECT_TRUE(found.front().starts_with("docs/page.md:" + std::to_string(c.refused_line) + ": ")) << found.front();
    }
  }
  fs::remove_all(root);
}

}  // namespace
