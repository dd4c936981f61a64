#pragma once

// Regular expressions (PCRE2) in UTF and UCP modes, so that \b, \d, \s and (?i) follow Unicode.
// A subject that is not valid UTF-8 is searched all the same: no match spans an ill-formed byte.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace common {

class Regex {
 public:
  // The pattern's compile error names the offset: "regex error at offset 3: missing closing parenthesis".
  static std::expected<Regex, std::string> compile(std::string_view pattern);

  struct Match {
    // Group 0 is the whole match; a group that took no part in the match is empty (nullopt).
    std::vector<std::optional<std::string_view>> groups;
    std::size_t begin = 0, end = 0;  // byte offsets of group 0 in the subject
  };

  // The first match that starts at or after `start`.
  std::optional<Match> search(std::string_view subject, std::size_t start = 0) const;
  bool matches_anywhere(std::string_view subject) const { return search(subject).has_value(); }

  // The subject with every non-overlapping match, left to right, replaced by `replacement`, in
  // which "$1" (or "${1}") stands for a group's text (empty when it took no part), "$$" for a
  // dollar sign, and every other character, a backslash included, for itself. Fails only for a
  // replacement that names no group of the pattern.
  std::expected<std::string, std::string> replace_all(std::string_view subject, std::string_view replacement) const;

 private:
  friend class MatchSteps;
  std::optional<Match> search_at(std::string_view subject, std::size_t start, bool not_empty_at_start) const;
  std::shared_ptr<pcre2_real_code_8> code_;
};

// The successive non-overlapping matches of a pattern, left to right (an empty match moves the
// search on by one character, as Perl does). The pattern and the subject must outlive the steps.
class MatchSteps {
 public:
  MatchSteps(const Regex& regex, std::string_view subject) : regex_(&regex), subject_(subject) {}
  std::optional<Regex::Match> next();

 private:
  const Regex* regex_;
  std::string_view subject_;
  std::size_t pos_ = 0;
  bool last_empty_ = false;
  bool done_ = false;
};

}  // namespace common
