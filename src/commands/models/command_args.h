#pragma once

// The command handler's texts for faulty arguments, and the readers that produce them.

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key_text(std::string_view command, std::string_view key);

namespace command_args_detail {
// The value under `key`, or nullptr when the key is missing.
const nlohmann::json* find(const nlohmann::json& args, std::string_view key);
bool is_null(const nlohmann::json& v);
}  // namespace command_args_detail

// A required argument: a missing key fails with the missing-key text, a value that does not read
// with the invalid-args text.
template <class T>
std::expected<T, std::string> read_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const nlohmann::json* v = command_args_detail::find(args, key);
  if (!v) return std::unexpected(invalid_args_text(key, command, missing_key_text(command, key)));
  auto value = json::from_value<T>(*v);
  if (!value) return std::unexpected(invalid_args_text(key, command, value.error()));
  return value;
}

// An optional argument: a missing key or null is none.
template <class T>
std::expected<std::optional<T>, std::string> read_optional_arg(const nlohmann::json& args, std::string_view command,
                                                               std::string_view key) {
  const nlohmann::json* v = command_args_detail::find(args, key);
  if (!v || command_args_detail::is_null(*v)) return std::optional<T>{};
  auto value = json::from_value<T>(*v);
  if (!value) return std::unexpected(invalid_args_text(key, command, value.error()));
  return std::optional<T>(std::move(*value));
}
