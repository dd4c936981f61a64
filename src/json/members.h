#pragma once

// Looking into a parsed JSON value that comes from outside (a service's reply, a file of another
// program, a command's arguments), where any member may be missing or of another type. Each
// accessor answers "absent" for a value of the wrong shape instead of throwing.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace json {

// The member of an object; nullptr when it is missing or the value is no object.
const nlohmann::json* find_member(const nlohmann::json& value, std::string_view key);

// The same as a reference: a JSON null stands for a missing member or a value that is no object.
const nlohmann::json& member_or_null(const nlohmann::json& value, std::string_view key);

// The text of a member that is a JSON string; absent when the member is missing or of another type,
// or the value is no object.
std::optional<std::string> string_member(const nlohmann::json& value, std::string_view key);

// The elements of a JSON array (which it must be), as one span.
std::span<const nlohmann::json> array_elements(const nlohmann::json& array);

// A JSON string equal to `text`.
bool is_string_equal(const nlohmann::json& value, std::string_view text);

// The text of every value that is a JSON string, in order; other values are skipped.
std::vector<std::string> string_elements(std::span<const nlohmann::json> values);

// A JSON integer from 0 to 2^64-1 (no fraction, no exponent); absent for anything else.
std::optional<std::uint64_t> unsigned_integer(const nlohmann::json& value);

}  // namespace json
