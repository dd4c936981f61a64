/*
 * Builds the argument error texts and makes the JSON value calls on behalf of the header's reader
 * templates.
 */
#include "commands/models/command_args.h"

#include "json/members.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  // `read_arg` passes the missing-key text as the reason, so a missing `port` reads: invalid args
  // `port` for command `create_server`: command create_server missing required key port.
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

namespace command_args_detail {

const nlohmann::json* find(const nlohmann::json& args, std::string_view key) {
  return json::find_member(args, key);
}

bool is_null(const nlohmann::json& v) { return v.is_null(); }

}  // namespace command_args_detail
