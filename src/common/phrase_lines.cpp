#include "common/phrase_lines.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUELLORIN_PHRASE_LINES_SSE2 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUELLORIN_PHRASE_LINES_AVX2 1
#endif

namespace common {
namespace {

constexpr unsigned char kFold = 0x20;

unsigned char byte_at(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

PhraseLines::PhraseLines(std::vector<Phrase> phrases, const std::vector<std::string_view>& rare_pairs)
    : phrases_(std::move(phrases)) {
  for (std::uint32_t p = 0; p < phrases_.size(); ++p) {
    const Phrase& phrase = phrases_[p];
    std::string lowered = phrase.text;
    if (phrase.ignore_case) std::ranges::transform(lowered, lowered.begin(), ascii_lower);
    std::size_t offset = 0;
    for (std::string_view pair : rare_pairs) {
      std::size_t at = std::string_view(lowered).find(pair);
      if (at != std::string_view::npos) {
        offset = at;
        break;
      }
    }
    auto key = [&](std::size_t i) {
      unsigned char c = static_cast<unsigned char>(lowered[i]);
      return phrase.ignore_case ? static_cast<unsigned char>(c | kFold) : c;
    };
    Anchor anchor{key(offset), key(offset + 1), phrase.ignore_case, {}};
    auto same = std::ranges::find_if(anchors_, [&](const Anchor& a) {
      return a.first == anchor.first && a.second == anchor.second && a.folded == anchor.folded;
    });
    if (same == anchors_.end()) same = anchors_.insert(anchors_.end(), anchor);
    same->uses.push_back({p, static_cast<std::uint32_t>(offset)});
  }
  // The folded anchors first, so the quick pass compares each group with one form of the bytes.
  folded_count_ = static_cast<std::size_t>(
      std::stable_partition(anchors_.begin(), anchors_.end(), [](const Anchor& a) { return a.folded; }) - anchors_.begin());
}

bool PhraseLines::anchor_matches(const Anchor& anchor, std::string_view text, std::size_t at) const {
  unsigned char a = byte_at(text, at), b = byte_at(text, at + 1);
  if (anchor.folded) {
    a |= kFold;
    b |= kFold;
  }
  return a == anchor.first && b == anchor.second;
}

// True when a phrase's anchor lies at `at` and the whole phrase around it is there.
bool PhraseLines::phrase_at(std::string_view text, std::size_t at) const {
  for (const Anchor& anchor : anchors_) {
    if (!anchor_matches(anchor, text, at)) continue;
    for (const Anchor::Use& use : anchor.uses) {
      const Phrase& phrase = phrases_[use.phrase];
      if (at < use.offset || at - use.offset + phrase.text.size() > text.size()) continue;
      std::string_view there = text.substr(at - use.offset, phrase.text.size());
      if (phrase.ignore_case ? equal_ignoring_case(there, phrase.text) : there == phrase.text) return true;
    }
  }
  return false;
}

namespace {

// The first place from `at` on (with a place after it) where the two bytes equal an anchor's, or
// `size - 1` when there is none. `firsts` and `seconds` hold the anchors' bytes, the folded ones
// first.
struct AnchorBytes {
  const unsigned char* firsts;
  const unsigned char* seconds;
  std::size_t folded;
  std::size_t count;
};

std::size_t next_pair_bytewise(const unsigned char* text, std::size_t size, std::size_t at, const AnchorBytes& anchors) {
  for (; at + 1 < size; ++at) {
    for (std::size_t k = 0; k < anchors.count; ++k) {
      unsigned char fold = k < anchors.folded ? kFold : 0;
      if ((text[at] | fold) == anchors.firsts[k] && (text[at + 1] | fold) == anchors.seconds[k]) return at;
    }
  }
  return size == 0 ? 0 : size - 1;
}

// At most this many anchors are compared a block at a time.
constexpr std::size_t kBlockAnchors = 32;

#ifdef QUELLORIN_PHRASE_LINES_SSE2
// Sixteen places at a time: the bytes at each place and at the place after it against every
// anchor's two bytes.
std::size_t next_pair_sse2(const unsigned char* text, std::size_t size, std::size_t at, const AnchorBytes& anchors) {
  if (anchors.count > kBlockAnchors) return next_pair_bytewise(text, size, at, anchors);
  __m128i firsts[kBlockAnchors], seconds[kBlockAnchors];
  for (std::size_t k = 0; k < anchors.count; ++k) {
    firsts[k] = _mm_set1_epi8(static_cast<char>(anchors.firsts[k]));
    seconds[k] = _mm_set1_epi8(static_cast<char>(anchors.seconds[k]));
  }
  const __m128i fold = _mm_set1_epi8(static_cast<char>(kFold));
  for (; at + 17 <= size; at += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 1));
    const __m128i here_folded = _mm_or_si128(here, fold), after_folded = _mm_or_si128(after, fold);
    __m128i any = _mm_setzero_si128();
    for (std::size_t k = 0; k < anchors.folded; ++k) {
      any = _mm_or_si128(any, _mm_and_si128(_mm_cmpeq_epi8(here_folded, firsts[k]), _mm_cmpeq_epi8(after_folded, seconds[k])));
    }
    for (std::size_t k = anchors.folded; k < anchors.count; ++k) {
      any = _mm_or_si128(any, _mm_and_si128(_mm_cmpeq_epi8(here, firsts[k]), _mm_cmpeq_epi8(after, seconds[k])));
    }
    if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(any)); mask != 0) return at + std::countr_zero(mask);
  }
  return next_pair_bytewise(text, size, at, anchors);
}
#endif

#ifdef QUELLORIN_PHRASE_LINES_AVX2
// The same, thirty-two places at a time, where the processor has AVX2.
__attribute__((target("avx2"))) std::size_t next_pair_avx2(const unsigned char* text, std::size_t size, std::size_t at,
                                                            const AnchorBytes& anchors) {
  if (anchors.count > kBlockAnchors) return next_pair_bytewise(text, size, at, anchors);
  __m256i firsts[kBlockAnchors], seconds[kBlockAnchors];
  for (std::size_t k = 0; k < anchors.count; ++k) {
    firsts[k] = _mm256_set1_epi8(static_cast<char>(anchors.firsts[k]));
    seconds[k] = _mm256_set1_epi8(static_cast<char>(anchors.seconds[k]));
  }
  const __m256i fold = _mm256_set1_epi8(static_cast<char>(kFold));
  for (; at + 33 <= size; at += 32) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 1));
    const __m256i here_folded = _mm256_or_si256(here, fold), after_folded = _mm256_or_si256(after, fold);
    __m256i any = _mm256_setzero_si256();
    for (std::size_t k = 0; k < anchors.folded; ++k) {
      any = _mm256_or_si256(any, _mm256_and_si256(_mm256_cmpeq_epi8(here_folded, firsts[k]),
                                                  _mm256_cmpeq_epi8(after_folded, seconds[k])));
    }
    for (std::size_t k = anchors.folded; k < anchors.count; ++k) {
      any = _mm256_or_si256(any, _mm256_and_si256(_mm256_cmpeq_epi8(here, firsts[k]), _mm256_cmpeq_epi8(after, seconds[k])));
    }
    if (unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(any)); mask != 0) return at + std::countr_zero(mask);
  }
  return next_pair_sse2(text, size, at, anchors);
}
#endif

using NextPair = std::size_t (*)(const unsigned char*, std::size_t, std::size_t, const AnchorBytes&);

NextPair pick_next_pair() {
#ifdef QUELLORIN_PHRASE_LINES_AVX2
  if (__builtin_cpu_supports("avx2")) return &next_pair_avx2;
#endif
#ifdef QUELLORIN_PHRASE_LINES_SSE2
  return &next_pair_sse2;
#else
  return &next_pair_bytewise;
#endif
}

}  // namespace

std::string_view PhraseLines::select(std::string_view text, std::string& storage, std::vector<std::size_t>* line_starts) const {
  static const NextPair next_pair = pick_next_pair();
  storage.clear();
  if (line_starts) line_starts->clear();
  if (anchors_.empty()) return storage;
  std::vector<unsigned char> firsts, seconds;
  for (const Anchor& anchor : anchors_) {
    firsts.push_back(anchor.first);
    seconds.push_back(anchor.second);
  }
  const AnchorBytes bytes{firsts.data(), seconds.data(), folded_count_, anchors_.size()};
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  // Everything before `line_floor` is decided; it is always the start of a line.
  std::size_t line_floor = 0;
  for (std::size_t at = 0; at + 1 < text.size();) {
    std::size_t place = next_pair(data, text.size(), at, bytes);
    if (place + 1 >= text.size()) break;
    if (!phrase_at(text, place)) {
      at = place + 1;
      continue;
    }
    std::size_t begin = place;
    while (begin > line_floor && text[begin - 1] != '\n') --begin;
    std::size_t feed = text.find('\n', place);
    std::size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
    storage.append(text.substr(begin, next - begin));
    if (line_starts) line_starts->push_back(begin);
    line_floor = at = next;
  }
  return storage;
}

}  // namespace common
