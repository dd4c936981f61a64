#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace json {

// Writes JSON text in the compact form (no white space) or the pretty form (two-space indent, LF,
// no line break after the last bracket). Separators are placed automatically.
class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}

  void null();
  void boolean(bool b);
  void unsigned_int(std::uint64_t v);
  void signed_int(std::int64_t v);
  void floating(double v);
  void string(std::string_view s);  // ill-formed UTF-8 is written as U+FFFD
  void begin_object();
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();
  void value(const nlohmann::json& v);  // a generic document; objects in ascending key order

  std::string& text() { return out_; }
  std::string take() { return std::move(out_); }

 private:
  struct Level {
    bool object;
    bool has_value;
  };
  void before_value();
  void newline_indent();

  bool pretty_;
  bool after_key_ = false;
  std::string out_;
  std::vector<Level> levels_;
};

// Appends the JSON string of `s`, quotes included, as `Writer::string` writes it: for texts built
// piece by piece, where a writer per text would cost more than the text.
void append_string(std::string& out, std::string_view s);
// The same for text already known to be well-formed UTF-8 (checked with other text at once), which
// is not checked again.
void append_valid_string(std::string& out, std::string_view s);

std::string write_compact(const nlohmann::json& v);
std::string write_pretty(const nlohmann::json& v);

}  // namespace json
