#pragma once

// Text rules shared by every subsystem. Texts are UTF-8 bytes; comparisons and sorting are by
// bytes (std::string's operator< already compares that way).

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Matches a temporary std::string only; the functions below that return views into their argument
// refuse one, so a view can never outlive its text.
template <class S>
concept TemporaryString = std::same_as<S, std::string>;

// True for a code point with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// The text without Unicode white space at both ends (U+3000 included: Korean input carries it).
// The result points into the argument, so a temporary string is refused.
std::string_view trim(std::string_view text);
template <TemporaryString S>
std::string_view trim(S&&) = delete;

// Unicode white space only at the start, or only at the end.
std::string_view trim_start(std::string_view text);
template <TemporaryString S>
std::string_view trim_start(S&&) = delete;
std::string_view trim_end(std::string_view text);
template <TemporaryString S>
std::string_view trim_end(S&&) = delete;

// True when the text is empty or white space only.
bool is_blank(std::string_view text);

// Only A to Z change; every other byte, non-ASCII letters included, stays.
std::string ascii_lower(std::string_view text);

// Equal when the ASCII letters are taken without case; every other byte and the lengths must match.
bool ascii_iequals(std::string_view a, std::string_view b);
// True when `part` occurs in the text, ASCII letters taken without case.
bool ascii_icontains(std::string_view text, std::string_view part);

// Names as a user or a service writes them (search categories, block names): each text trimmed,
// blank ones dropped, the rest lower-cased in ASCII, in their order.
std::vector<std::string> normalize_categories(std::vector<std::string> categories);

// Drops each text equal to the one just before it (after a sort: every repeat).
void remove_adjacent_repeats(std::vector<std::string>& texts);

// The lines of a text: split at "\n", a "\r" directly before it goes with it; a final "\n" starts
// no further line, and an empty text has none ("a\r\n\r\nb" gives a, "", b; "\n" gives one "").
// The lines point into the argument.
std::vector<std::string_view> split_lines(std::string_view text);
template <TemporaryString S>
std::vector<std::string_view> split_lines(S&&) = delete;

// The byte length of the first `scalars` Unicode scalar values of a UTF-8 text (all of it when it
// has fewer); a character cut short at the end counts whole.
std::size_t utf8_prefix_size(std::string_view text, std::size_t scalars);

// An unsigned decimal: ASCII digits only, at most one '+' before them, no overflow. Anything else
// ("", "+", "-1", "1a", " 1") reads as nothing.
std::optional<std::uint64_t> read_unsigned_decimal(std::string_view text);

// The texts one after another ("a, b"), the separator before each once something has been written,
// so that empty texts at the front get none.
std::string join_texts(std::span<const std::string> texts, std::string_view separator);

// The Korean particle that follows `word` as it is read aloud: a number by its Sino-Korean reading
// ("25566" ends in 육, "10" in 십), a Latin letter by its name ("l" 엘), a Hangul syllable by its
// final consonant; after a final ㄹ the direction particle is "로" as after a vowel. Trailing white
// space is not read; a word whose end has no reading takes the paired form ("(으)로", "은(는)").
enum class Particle { topic, subject, object, direction };  // 은/는, 이/가, 을/를, 으로/로
std::string_view particle_after(std::string_view word, Particle particle);

}  // namespace common
