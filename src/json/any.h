#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>

namespace json {

// Any JSON value held inside a record (a field of the "any JSON value" kind). The header stays free
// of nlohmann's heavy header; code that looks inside includes <nlohmann/json.hpp> itself.
class Any {
 public:
  Any();
  Any(const Any& other);
  Any(Any&& other) noexcept;
  Any& operator=(const Any& other);
  Any& operator=(Any&& other) noexcept;
  ~Any();

  explicit Any(const nlohmann::json& v);
  explicit Any(nlohmann::json&& v);

  const nlohmann::json& get() const;
  nlohmann::json& get();
  bool is_null() const;

  friend bool operator==(const Any& a, const Any& b);

 private:
  std::unique_ptr<nlohmann::json> v_;  // empty means JSON null
};

}  // namespace json
