#pragma once

// Early return over std::expected, so that the main path of a function reads straight down:
//
//   std::expected<Config, std::string> load(const Path& p) {
//     std::string text = TRY(read_file(p));   // the value, or return std::unexpected(error)
//     TRY(check(text));                         // also for std::expected<void, E>
//     return parse(text);
//   }
//
// The enclosing function must return a std::expected (or something constructible from
// std::unexpected<E>). Written as a GCC statement expression; `__extension__` keeps -Wpedantic quiet.

#include <expected>
#include <type_traits>
#include <utility>

namespace common::detail {

// The value of a successful result: moved out of an rvalue, copied out of an lvalue (so TRY on a
// named result leaves it intact), nothing for std::expected<void, E>.
template <class R>
decltype(auto) try_value(R&& r) {
  using E = std::remove_cvref_t<R>;
  if constexpr (std::is_void_v<typename E::value_type>) {
    return;
  } else if constexpr (std::is_lvalue_reference_v<R>) {
    return typename E::value_type(*r);
  } else {
    return typename E::value_type(std::move(*r));
  }
}

}  // namespace common::detail

#define TRY(...)                                                                  \
  __extension__({                                                                 \
    auto&& quellorin_try_result_ = (__VA_ARGS__);                                 \
    if (!quellorin_try_result_.has_value()) [[unlikely]]                          \
      return std::unexpected(std::forward<decltype(quellorin_try_result_)>(quellorin_try_result_).error()); \
    ::common::detail::try_value(std::forward<decltype(quellorin_try_result_)>(quellorin_try_result_)); \
  })
