#pragma once

// A quick pass over a large text for the lines that hold any of a few fixed phrases, each compared
// byte for byte or with ASCII letters in either case. It finds every such line (and perhaps a few
// more), so a slow exact matcher need only see those.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {

struct Phrase {
  std::string text;  // at least two bytes, no line feed
  bool ignore_case = false;
};

class PhraseLines {
 public:
  // `rare_pairs`: two-byte pieces (lower case) that seldom occur in the texts searched; each phrase
  // is looked for at the first of them it holds, else at its first two bytes.
  PhraseLines(std::vector<Phrase> phrases, const std::vector<std::string_view>& rare_pairs);

  // The lines of `text` holding a phrase, each with its line feed (the last line may have none),
  // in their order, put into `storage`. A line is whatever lies between two line feeds. Where each
  // of them begins in `text` goes to `line_starts` when given.
  std::string_view select(std::string_view text, std::string& storage, std::vector<std::size_t>* line_starts = nullptr) const;

 private:
  // Where a phrase is looked for: two bytes at an offset of it, compared with bit 5 set on both
  // sides when the phrase ignores case (this makes upper and lower case letters one).
  struct Anchor {
    unsigned char first, second;
    bool folded;
    struct Use {
      std::uint32_t phrase;
      std::uint32_t offset;
    };
    std::vector<Use> uses;
  };

  void make_tables();
  bool anchor_matches(const Anchor& anchor, std::string_view text, std::size_t at) const;
  bool phrase_at(std::string_view text, std::size_t at) const;

  std::vector<Phrase> phrases_;
  std::vector<Anchor> anchors_;
  std::size_t folded_count_ = 0;
  // The quick pass's tables (make_tables).
  std::array<std::uint64_t, 1024> pairs_{};
  std::array<unsigned char, 128> nibbles_{};
};

}  // namespace common
