#include "common/phrase_lines.h"

#include <algorithm>
#include <array>
#include <cstdint>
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
  make_tables();
}

// The pairs every anchor takes (a folded one in either case of each byte) and the groups of
// anchors that the scan's nibble tables tell apart. An anchor joins the group that its bytes widen
// least, so that the pairs a group lets through beyond its own stay few.
void PhraseLines::make_tables() {
  pairs_.fill(0);
  nibbles_.fill(0);
  auto forms = [](unsigned char c, bool folded) {
    return folded ? std::array<unsigned char, 2>{c, static_cast<unsigned char>(c & ~kFold)} : std::array<unsigned char, 2>{c, c};
  };
  constexpr std::size_t kGroups = 16;
  // The halves of the folded bytes, as a bit each: first low, first high, second low, second high.
  std::array<std::array<std::uint16_t, 4>, kGroups> halves{};
  auto widths = [](const std::array<std::uint16_t, 4>& h) {
    std::size_t product = 1;
    for (std::uint16_t bits : h) product *= static_cast<std::size_t>(std::popcount(bits));
    return product;
  };
  // Taken in the order of their folded bytes, so that like pairs meet in a group.
  std::vector<const Anchor*> sorted;
  for (const Anchor& anchor : anchors_) sorted.push_back(&anchor);
  std::ranges::sort(sorted, {}, [](const Anchor* a) { return std::pair(a->first | kFold, a->second | kFold); });
  for (const Anchor* taken : sorted) {
    const Anchor& anchor = *taken;
    for (unsigned char a : forms(anchor.first, anchor.folded)) {
      for (unsigned char b : forms(anchor.second, anchor.folded)) {
        const unsigned bit = unsigned{a} << 8 | b;
        pairs_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
      }
    }
    // The scan folds every byte it reads, so the groups hold the folded bytes.
    const unsigned char first = anchor.first | kFold, second = anchor.second | kFold;
    auto half = [](unsigned value) { return static_cast<std::uint16_t>(1u << value); };
    const std::array<std::uint16_t, 4> own = {half(first & 15), half(first >> 4), half(second & 15), half(second >> 4)};
    std::size_t best = 0, best_growth = SIZE_MAX;
    for (std::size_t g = 0; g < kGroups; ++g) {
      std::array<std::uint16_t, 4> joined = halves[g];
      for (std::size_t i = 0; i < 4; ++i) joined[i] |= own[i];
      const std::size_t before = halves[g][0] == 0 ? 0 : widths(halves[g]);
      if (const std::size_t growth = widths(joined) - before; growth < best_growth) {
        best = g;
        best_growth = growth;
      }
    }
    for (std::size_t i = 0; i < 4; ++i) halves[best][i] |= own[i];
    // Groups 0 to 7 in the first set of tables, 8 to 15 in the second.
    const auto bit = static_cast<unsigned char>(1u << (best % 8));
    unsigned char* set = nibbles_.data() + 64 * (best / 8);
    set[first & 15] |= bit;
    set[16 + (first >> 4)] |= bit;
    set[32 + (second & 15)] |= bit;
    set[48 + (second >> 4)] |= bit;
  }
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

// The anchors' bytes, the folded ones first, and the tables made from them.
struct AnchorBytes {
  const unsigned char* firsts;
  const unsigned char* seconds;
  std::size_t folded;
  std::size_t count;
  const std::uint64_t* pairs;    // bit `first << 8 | second` of every pair an anchor takes
  // The groups' tables, two sets of eight groups: in each, the first byte's low and high half,
  // then the second byte's.
  const unsigned char* nibbles;
};

bool takes_pair(const AnchorBytes& anchors, unsigned char first, unsigned char second) {
  const unsigned bit = unsigned{first} << 8 | second;
  return (anchors.pairs[bit >> 6] >> (bit & 63) & 1) != 0;
}

// What the search does at a place where the two bytes equal an anchor's: it answers the place the
// search goes on from, past that one (the next line, when the line is taken).
struct PairHits {
  std::size_t (*at_pair)(const void* context, std::size_t place);
  const void* context;
  std::size_t operator()(std::size_t place) const { return at_pair(context, place); }
};

// Every place from `at` on (with a place after it) where the two bytes equal an anchor's, to
// `hits`.
void scan_bytewise(const unsigned char* text, std::size_t size, std::size_t at, const AnchorBytes& anchors,
                   const PairHits& hits) {
  while (at + 1 < size) at = takes_pair(anchors, text[at], text[at + 1]) ? hits(at) : at + 1;
}

// The places of a block that starts at `at` (bit i of `mask` for `at + i`, `width` places) to
// `hits`; the place the search goes on from. The scan goes on in the same block after a hit, so its
// tables stay in registers for the whole text.
std::size_t walk_block(std::uint32_t mask, std::size_t at, std::size_t width, const PairHits& hits) {
  while (mask != 0) {
    const std::size_t resume = hits(at + static_cast<std::size_t>(std::countr_zero(mask)));
    if (resume >= at + width) return resume;
    mask &= ~0u << (resume - at);
  }
  return at + width;
}

// At most this many anchors are compared a block at a time.
constexpr std::size_t kBlockAnchors = 32;

#ifdef QUELLORIN_PHRASE_LINES_SSE2
// Sixteen places at a time: the bytes at each place and at the place after it against every
// anchor's two bytes.
void scan_sse2(const unsigned char* text, std::size_t size, std::size_t at, const AnchorBytes& anchors, const PairHits& hits) {
  if (anchors.count > kBlockAnchors) return scan_bytewise(text, size, at, anchors, hits);
  __m128i firsts[kBlockAnchors], seconds[kBlockAnchors];
  for (std::size_t k = 0; k < anchors.count; ++k) {
    firsts[k] = _mm_set1_epi8(static_cast<char>(anchors.firsts[k]));
    seconds[k] = _mm_set1_epi8(static_cast<char>(anchors.seconds[k]));
  }
  const __m128i fold = _mm_set1_epi8(static_cast<char>(kFold));
  while (at + 17 <= size) {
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
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(any));
    at = mask == 0 ? at + 16 : walk_block(mask, at, 16, hits);
  }
  scan_bytewise(text, size, at, anchors, hits);
}
#endif

#ifdef QUELLORIN_PHRASE_LINES_AVX2
// Thirty-two places at a time where the processor has AVX2, in a few instructions whatever the
// number of anchors: the low and the high half of each byte (its letters folded) pick from small
// tables the groups of anchors whose first byte could be it, and the byte after it does the same
// for their second; a place where a group remains is looked up in the table of every pair.
__attribute__((target("avx2"))) void scan_avx2(const unsigned char* text, std::size_t size, std::size_t at,
                                               const AnchorBytes& anchors, const PairHits& hits) {
  const auto* tables = reinterpret_cast<const __m128i*>(anchors.nibbles);
  __m256i halves[8];
  for (std::size_t i = 0; i < 8; ++i) halves[i] = _mm256_broadcastsi128_si256(_mm_loadu_si128(tables + i));
  const __m256i nibble = _mm256_set1_epi8(0x0f), fold = _mm256_set1_epi8(static_cast<char>(kFold));
  const __m256i zero = _mm256_setzero_si256();
  while (at + 33 <= size) {
    const __m256i here = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at)), fold);
    const __m256i after = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + 1)), fold);
    const __m256i here_low = _mm256_and_si256(here, nibble), here_high = _mm256_and_si256(_mm256_srli_epi16(here, 4), nibble);
    const __m256i after_low = _mm256_and_si256(after, nibble), after_high = _mm256_and_si256(_mm256_srli_epi16(after, 4), nibble);
    // Two sets of eight groups, each a bit of a byte.
    __m256i both = zero;
    for (std::size_t set = 0; set < 8; set += 4) {
      const __m256i firsts = _mm256_and_si256(_mm256_shuffle_epi8(halves[set], here_low), _mm256_shuffle_epi8(halves[set + 1], here_high));
      const __m256i seconds =
          _mm256_and_si256(_mm256_shuffle_epi8(halves[set + 2], after_low), _mm256_shuffle_epi8(halves[set + 3], after_high));
      both = _mm256_or_si256(both, _mm256_and_si256(firsts, seconds));
    }
    auto mask = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(both, zero)));
    // The groups let through pairs that no anchor has; the table of pairs does not.
    for (std::uint32_t rest = mask; rest != 0; rest &= rest - 1) {
      const std::size_t place = at + static_cast<std::size_t>(std::countr_zero(rest));
      if (!takes_pair(anchors, text[place], text[place + 1])) mask &= ~(1u << (place - at));
    }
    at = mask == 0 ? at + 32 : walk_block(mask, at, 32, hits);
  }
  scan_sse2(text, size, at, anchors, hits);
}
#endif

using ScanPairs = void (*)(const unsigned char*, std::size_t, std::size_t, const AnchorBytes&, const PairHits&);

ScanPairs pick_scan() {
#ifdef QUELLORIN_PHRASE_LINES_AVX2
  if (__builtin_cpu_supports("avx2")) return &scan_avx2;
#endif
#ifdef QUELLORIN_PHRASE_LINES_SSE2
  return &scan_sse2;
#else
  return &scan_bytewise;
#endif
}

}  // namespace

std::string_view PhraseLines::select(std::string_view text, std::string& storage, std::vector<std::size_t>* line_starts) const {
  static const ScanPairs scan = pick_scan();
  storage.clear();
  if (line_starts) line_starts->clear();
  if (anchors_.empty()) return storage;
  std::vector<unsigned char> firsts, seconds;
  for (const Anchor& anchor : anchors_) {
    firsts.push_back(anchor.first);
    seconds.push_back(anchor.second);
  }
  const AnchorBytes bytes{firsts.data(), seconds.data(), folded_count_, anchors_.size(), pairs_.data(), nibbles_.data()};
  // Everything before `line_floor` is decided; it is always the start of a line.
  std::size_t line_floor = 0;
  auto at_pair = [&](std::size_t place) -> std::size_t {
    if (!phrase_at(text, place)) return place + 1;
    std::size_t begin = place;
    while (begin > line_floor && text[begin - 1] != '\n') --begin;
    std::size_t feed = text.find('\n', place);
    std::size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
    storage.append(text.substr(begin, next - begin));
    if (line_starts) line_starts->push_back(begin);
    line_floor = next;
    return next;
  };
  const PairHits hits{[](const void* context, std::size_t place) { return (*static_cast<const decltype(at_pair)*>(context))(place); },
                      &at_pair};
  scan(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0, bytes, hits);
  return storage;
}

}  // namespace common
