#include "common/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <fmt/format.h>

namespace common {
namespace {

std::string error_message(int error) {
  PCRE2_UCHAR message[256];
  pcre2_get_error_message(error, message, sizeof message);
  return reinterpret_cast<char*>(message);
}

// The machine-code compiler's matcher runs on a small stack of its own; a pattern that needs more
// is matched again by the interpreter, so the answer never depends on it.
bool jit_gave_up(int rc) { return rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_JIT_BADOPTION; }

}  // namespace

std::expected<Regex, std::string> Regex::compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (code == nullptr) return std::unexpected(fmt::format("regex error at offset {}: {}", offset, error_message(error)));
  // Where the platform has no machine-code compiler this fails, and the interpreter is used.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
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
  if (jit_gave_up(rc)) {
    rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                     options | PCRE2_NO_JIT, data.get(), nullptr);
  }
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

std::expected<std::string, std::string> Regex::replace_all(std::string_view subject,
                                                          std::string_view replacement) const {
  // Most subjects hold no match at all: no copy is made to find that out.
  if (!search(subject)) return std::string(subject);
  static constexpr char kEmpty[] = "";
  const auto* in = reinterpret_cast<PCRE2_SPTR>(subject.empty() ? kEmpty : subject.data());
  const auto* with = reinterpret_cast<PCRE2_SPTR>(replacement.empty() ? kEmpty : replacement.data());
  const uint32_t options = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY;
  std::string out(subject.size() + subject.size() / 8 + 64, '\0');
  auto substitute = [&](uint32_t extra) {
    PCRE2_SIZE length = out.size();
    int rc = pcre2_substitute(code_.get(), in, subject.size(), 0, options | extra, nullptr, nullptr, with,
                              replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc == PCRE2_ERROR_NOMEMORY) {
      // `length` is the size needed, with the terminating zero.
      out.resize(length);
      length = out.size();
      rc = pcre2_substitute(code_.get(), in, subject.size(), 0, options | extra, nullptr, nullptr, with,
                            replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    }
    if (rc >= 0) out.resize(length);
    return rc;
  };
  int rc = substitute(0);
  if (jit_gave_up(rc)) rc = substitute(PCRE2_NO_JIT);
  if (rc < 0) return std::unexpected(fmt::format("regex replacement error: {}", error_message(rc)));
  return out;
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
