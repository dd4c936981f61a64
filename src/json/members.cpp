/*
 * Looks into nlohmann values without copying where it can: find_member does the lookup, and the
 * other member accessors build on its null result. Returned pointers, references and spans point
 * into the value passed in and last only as long as it stays unchanged.
 */
#include "json/members.h"

#include <nlohmann/json.hpp>

namespace json {

const nlohmann::json* find_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const nlohmann::json& member_or_null(const nlohmann::json& value, std::string_view key) {
  static const nlohmann::json null_value;
  const nlohmann::json* member = find_member(value, key);
  return member ? *member : null_value;
}

std::optional<std::string> string_member(const nlohmann::json& value, std::string_view key) {
  const nlohmann::json* member = find_member(value, key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

// get_ref throws on a value that is not an array, so the caller has to check the type first.
std::span<const nlohmann::json> array_elements(const nlohmann::json& array) {
  const auto& items = array.get_ref<const nlohmann::json::array_t&>();
  return {items.data(), items.size()};
}

bool is_string_equal(const nlohmann::json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

std::vector<std::string> string_elements(std::span<const nlohmann::json> values) {
  std::vector<std::string> out;
  for (const auto& value : values) {
    if (value.is_string()) out.push_back(value.get<std::string>());
  }
  return out;
}

std::optional<std::uint64_t> unsigned_integer(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // An integer built in code from a signed type is stored as signed even when it is positive, so 5
  // may arrive here rather than in the unsigned branch.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

}  // namespace json
