#pragma once

// Settings read from the environment: a variable that is set but empty counts as unset.

#include <cstdlib>
#include <optional>
#include <string_view>

namespace common {

inline std::optional<std::string_view> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string_view(value);
}

}  // namespace common
