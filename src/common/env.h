#pragma once

// The environment, read in one place. Two rules, named by how they take a variable that is set
// but empty: the program's own settings count it as unset; variables that other programs define
// (PATH, TZ, JAVA_HOME …) keep it, since an empty value means something there.

#include <cstdlib>
#include <optional>
#include <string_view>

namespace common {

// The variable's value; none when it is unset or empty.
inline std::optional<std::string_view> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string_view(value);
}

// The variable's value, an empty one included; none only when it is unset.
inline std::optional<std::string_view> env_value_even_empty(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace common
