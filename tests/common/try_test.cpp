/*
 * Runs TRY inside functions that return std::expected: a value becomes the macro's result, while
 * an error leaves the enclosing function at once. The helpers succeed or fail on demand, and one
 * function chains them and counts the steps it passed. The other tests cover move-only values,
 * named results and callers with another value type.
 */
#include "common/try.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::expected<int, std::string> number(bool ok) {
  if (!ok) return std::unexpected(std::string("no number"));
  return 7;
}

std::expected<void, std::string> check(bool ok) {
  if (!ok) return std::unexpected(std::string("check failed"));
  return {};
}

std::expected<int, std::string> twice(bool ok_number, bool ok_check, int* reached) {
  int n = TRY(number(ok_number));
  // The count shows where the function left: 0 if number failed, 1 if check failed, 2 if it ran
  // through.
  ++*reached;
  TRY(check(ok_check));
  ++*reached;
  return n * 2;
}

TEST(Try, ValueOrEarlyReturn) {
  struct Case {
    bool number, check;
    std::expected<int, std::string> result;
    int reached;
  } cases[] = {
      {true, true, 14, 2},
      {false, true, std::unexpected(std::string("no number")), 0},
      {true, false, std::unexpected(std::string("check failed")), 1},
  };
  for (const auto& c : cases) {
    int reached = 0;
    EXPECT_EQ(twice(c.number, c.check, &reached), c.result);
    EXPECT_EQ(reached, c.reached);
  }
}

TEST(Try, MovesTemporariesAndCopiesNamedResults) {
  auto make = [] { return std::expected<std::unique_ptr<int>, std::string>(std::make_unique<int>(5)); };
  auto body = [&]() -> std::expected<int, std::string> {
    std::unique_ptr<int> p = TRY(make());  // move-only value out of a temporary
    std::expected<std::string, std::string> named = std::string("kept");
    std::string copy = TRY(named);
    // Named is an lvalue, so TRY must copy from it and leave its string intact.
    EXPECT_EQ(*named, "kept");
    return *p + static_cast<int>(copy.size());
  };
  // The 5 behind the pointer plus the 4 characters of "kept".
  EXPECT_EQ(body(), 9);
}

TEST(Try, ConvertsTheErrorIntoTheCallersResultType) {
  auto body = []() -> std::expected<std::string, std::string> {
    TRY(check(false));
    return "unreached";
  };
  EXPECT_EQ(body().error(), "check failed");
}

}  // namespace
