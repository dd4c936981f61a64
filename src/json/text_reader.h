#pragma once

// The pull parser behind every read from text. Its error positions follow the well-known serializer
// that the program's texts copy: line 1-based, column = bytes of the line up to and including the
// byte last examined.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.h"

namespace json {

struct ParsedNumber {
  enum class Type { Unsigned, Signed, Float } type = Type::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string found() const;  // the "found" side of an error
};

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // parse_any keeps an array whose elements are all integers 0..255 as one binary value (its
  // bytes), which every read of the record layer treats as the same array.
  void pack_byte_arrays() { pack_bytes_ = true; }

  // Skips JSON white space; the next byte, or -1 at the end.
  int parse_whitespace();
  int peek() const { return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1; }
  void eat() { ++index_; }
  std::size_t index() const { return index_; }

  // Positioned errors: at the last consumed byte, or including the peeked one.
  ReadError error(std::string_view code) const;
  ReadError peek_error(std::string_view code) const;
  // Gives a visitor's error the position of the current read, unless it has one.
  ReadError fix(ReadError e) const;

  // After an opening quote was eaten: the string's content, unescaped and checked as UTF-8.
  std::expected<std::string, ReadError> parse_str();
  // Expects the rest of an identifier such as "ull" after 'n'.
  ReadResult parse_ident(std::string_view rest);
  // A number; the leading '-' already eaten when !positive.
  std::expected<ParsedNumber, ReadError> parse_number(bool positive);
  // The "found" text of the value ahead, consuming scalars as the serializer does, or a syntax error.
  std::expected<std::string, ReadError> peek_found();
  // An error for a value of the wrong kind ahead: "invalid type: <found>, expected <expected>".
  ReadError peek_invalid_type(std::string_view expected);

  // Skips one well-formed value of any depth.
  ReadResult ignore_value();
  // One value as a generic document (objects keep the last of a repeated key).
  ReadResult parse_any(nlohmann::json& out);

  // Nesting guard for '[' and '{' (limit 128); call enter() before eating the bracket.
  ReadResult enter();
  void leave() { ++remaining_depth_; }

  // After the members of an array or object: the closing bracket or the fitting error.
  ReadResult end_seq();
  ReadResult end_map();
  // Whole text consumed but white space.
  ReadResult end();

  // Array and object walking. `first` is kept by the caller; true when an element/key follows.
  std::expected<bool, ReadError> seq_next(bool& first);
  // A key follows: returns true with the key text read; false at '}'.
  std::expected<bool, ReadError> map_next_key(bool& first, std::string& key);
  ReadResult map_colon();

 private:
  std::string_view text_;
  std::size_t index_ = 0;
  int remaining_depth_ = 128;
  bool pack_bytes_ = false;

  ReadError at(std::size_t index, std::string_view code) const;
  std::expected<double, ReadError> parse_float_text(std::size_t start);
  ReadResult ignore_integer();
  ReadResult ignore_str();
  ReadResult parse_array(nlohmann::json& out);
  void take_plain_bytes(std::vector<std::uint8_t>& bytes, bool& first);
};

}  // namespace json
