// Console lines longer than the limit, apart from the pipes: cut to their head and marked, the
// same whatever reads the stream was taken in.

#include "commands/server/console_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf8.h"

namespace {

using server::kConsoleLineCut;
using server::kConsoleLineLimit;

// The marker counts toward the limit, so the expected line is exactly kConsoleLineLimit bytes
// long.
std::string cut_of(char fill) { return std::string(kConsoleLineLimit - kConsoleLineCut.size(), fill) + std::string(kConsoleLineCut); }

// Adds whole pieces until at least `bytes` bytes are reached, so it may overshoot but never splits
// a character: a three-byte piece with `bytes` 4 gives 6.
std::string repeated(std::string_view piece, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

TEST(ConsoleLineCut, KeepsAHeadOfWholeCharactersWithinTheLimit) {
  for (std::string_view character : {"x", "é", "한", "😀"}) {
    for (std::size_t bytes : {kConsoleLineLimit - 2, kConsoleLineLimit, kConsoleLineLimit + 1, 4 * kConsoleLineLimit}) {
      const std::string line = repeated(character, bytes);
      const std::string kept = server::cut_console_line(line);
      if (line.size() <= kConsoleLineLimit) {
        EXPECT_EQ(kept, line);
        continue;
      }
      EXPECT_LE(kept.size(), kConsoleLineLimit) << character << bytes;
      // A UTF-8 character has at most four bytes, so stepping back to a character boundary gives
      // up at most three.
      EXPECT_GT(kept.size(), kConsoleLineLimit - 4) << character << bytes;
      EXPECT_TRUE(kept.ends_with(kConsoleLineCut));
      EXPECT_TRUE(utf8::valid(kept)) << character << bytes;
      EXPECT_TRUE(line.starts_with(kept.substr(0, kept.size() - kConsoleLineCut.size())));
    }
  }
}

// One splitter takes all the pieces, so a line that spans several reads is joined; finish() hands
// over a last line that had no line feed.
std::vector<std::string> split(std::string_view bytes, std::size_t read) {
  server::ConsoleLineSplitter splitter;
  std::vector<std::string> lines;
  // substr stops at the end by itself, but remove_prefix past the end is undefined, hence the min.
  for (; !bytes.empty(); bytes.remove_prefix(std::min(read, bytes.size()))) splitter.feed(bytes.substr(0, read), lines);
  if (auto last = splitter.finish()) lines.push_back(std::move(*last));
  return lines;
}

TEST(ConsoleLineSplitter, LongLinesAreCutWhateverTheReads) {
  const std::size_t limit = kConsoleLineLimit;
  // The U+FFFD case asks for two bytes less than the room before the marker; rounding up to a
  // multiple of three then gives the most characters that fit: room for 10 asks for 8 and gets 9.
  struct Case {
    std::string name;
    std::string stream;
    std::vector<std::string> lines;
  } cases[] = {
      {"the limit with CR LF", std::string(limit, 'a') + "\r\nnext\n", {std::string(limit, 'a'), "next"}},
      {"one byte more", std::string(limit + 1, 'a') + "\r\nnext\n", {cut_of('a'), "next"}},
      {"a CR that is no line end", std::string(limit, 'a') + "\rb\n", {cut_of('a')}},
      {"64 MiB, then lines", "before\n" + std::string(64 << 20, 'a') + "\nnext\n", {"before", cut_of('a'), "next"}},
      {"no line feed at the end", "before\n" + std::string(limit + 2, 'a'), {"before", cut_of('a')}},
      // Each ill-formed byte becomes three bytes of U+FFFD: past the limit only once replaced.
      {"ill-formed bytes", std::string(limit / 2, '\xff') + "\n",
       {repeated("\xef\xbf\xbd", limit - kConsoleLineCut.size() - 2) + std::string(kConsoleLineCut)}},
  };
  for (const auto& c : cases) {
    // The first size exceeds every stream here, so everything arrives in one feed.
    for (std::size_t read : {std::size_t{1} << 30, kConsoleLineLimit, std::size_t{4096}, std::size_t{7}}) {
      // Byte by byte would take long for 64 MiB; the cuts there are the same.
      if (read == 7 && c.stream.size() > 1 << 20) continue;
      EXPECT_EQ(split(c.stream, read), c.lines) << c.name << ", reads of " << read;
    }
  }
}

}  // namespace
