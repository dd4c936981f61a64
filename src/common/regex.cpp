#include "common/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <fmt/format.h>

namespace common {

std::expected<Regex, std::string> Regex::compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    return std::unexpected(fmt::format("regex error at offset {}: {}", offset, reinterpret_cast<char*>(message)));
  }
  Regex r;
  r.code_ = std::shared_ptr<pcre2_real_code_8>(code, pcre2_code_free);
  return r;
}

std::optional<Regex::Match> Regex::search(std::string_view subject, std::size_t start) const {
  return search_at(subject, start, false);
}

std::optional<Regex::Match> Regex::search_at(std::string_view subject, std::size_t start,
                                             bool not_empty_at_start) const {
  if (start > subject.size()) return std::nullopt;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code_.get(), nullptr), pcre2_match_data_free);
  uint32_t options = not_empty_at_start ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
  int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, options,
                       data.get(), nullptr);
  if (rc <= 0) return std::nullopt;  // no match (or a resource limit: treated the same)
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
  uint32_t groups = 0;
  pcre2_pattern_info(code_.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
  Match m;
  m.begin = ov[0];
  m.end = ov[1];
  m.groups.reserve(groups + 1);
  for (uint32_t g = 0; g <= groups; ++g) {
    if (static_cast<int>(g) >= rc || ov[2 * g] == PCRE2_UNSET) {
      m.groups.emplace_back();
    } else {
      m.groups.emplace_back(subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
    }
  }
  return m;
}

std::optional<Regex::Match> MatchSteps::next() {
  while (!done_) {
    std::optional<Regex::Match> m;
    if (last_empty_) {
      // After an empty match, first try a non-empty one at the same place, then move on a character.
      m = regex_->search_at(subject_, pos_, true);
      if (!m) {
        if (pos_ >= subject_.size()) break;
        ++pos_;
        while (pos_ < subject_.size() && (static_cast<unsigned char>(subject_[pos_]) & 0xC0) == 0x80) ++pos_;
        last_empty_ = false;
        continue;
      }
    } else {
      m = regex_->search_at(subject_, pos_, false);
    }
    if (!m) break;
    pos_ = m->end;
    last_empty_ = m->begin == m->end;
    return m;
  }
  done_ = true;
  return std::nullopt;
}

}  // namespace common
