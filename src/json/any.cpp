/*
 * Gives the JSON value holder deep-copy semantics over a heap-allocated nlohmann value, with an
 * empty pointer and a stored null both reading as null.
 */
#include "json/any.h"

#include <nlohmann/json.hpp>

namespace json {

Any::Any() = default;
Any::Any(const Any& other) : v_(other.v_ ? std::make_unique<nlohmann::json>(*other.v_) : nullptr) {}
Any::Any(Any&& other) noexcept = default;
Any& Any::operator=(const Any& other) {
  if (this != &other) v_ = other.v_ ? std::make_unique<nlohmann::json>(*other.v_) : nullptr;
  return *this;
}
Any& Any::operator=(Any&& other) noexcept = default;
Any::~Any() = default;

Any::Any(const nlohmann::json& v) : v_(v.is_null() ? nullptr : std::make_unique<nlohmann::json>(v)) {}
Any::Any(nlohmann::json&& v) : v_(v.is_null() ? nullptr : std::make_unique<nlohmann::json>(std::move(v))) {}

const nlohmann::json& Any::get() const {
  static const nlohmann::json null_value;
  return v_ ? *v_ : null_value;
}

// The mutable form allocates a null value when there is none, so the caller has something to write
// into; the holder still compares equal to an empty one.
nlohmann::json& Any::get() {
  if (!v_) v_ = std::make_unique<nlohmann::json>();
  return *v_;
}

bool Any::is_null() const { return !v_ || v_->is_null(); }

bool operator==(const Any& a, const Any& b) { return a.get() == b.get(); }

}  // namespace json
