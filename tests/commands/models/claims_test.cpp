// One claim per key: the refusing form answers the caller's busy text while a claim holds the key,
// the waiting form takes it once the holder lets go, a moved claim keeps holding; a poisoned set
// (the test seam) refuses and counts with the poisoned-lock text and reports every key as held.

#include "commands/models/claims.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

TEST(Claims, TheRefusingFormAnswersTheBusyTextUntilTheHolderLetsGo) {
  Claims claims;
  {
    auto taken = claims.try_take("srv", "busy");
    ASSERT_TRUE(taken);
    std::optional<Claim> first(std::move(*taken));
    EXPECT_EQ(claims.try_take("srv", "busy").error(), "busy");
    EXPECT_TRUE(claims.try_take("other", "busy"));
    EXPECT_TRUE(claims.holds("srv"));
    EXPECT_FALSE(claims.holds("other"));
    EXPECT_EQ(claims.count(), 1u);
    // Moved, it still holds the key; the moved-from claim lets nothing go.
    Claim moved = std::move(*first);
    first.reset();
    EXPECT_TRUE(claims.holds("srv"));
  }
  EXPECT_FALSE(claims.holds("srv"));
  EXPECT_EQ(claims.count(), 0u);
  EXPECT_TRUE(claims.try_take("srv", "busy"));
}

TEST(Claims, AWaitingClaimTakesTheKeyOnceTheHolderLetsGo) {
  Claims claims;
  std::optional<Claim> first = claims.take("srv");
  std::atomic<bool> let_go{false};
  std::atomic<bool> taken_after_let_go{false};
  std::thread second([&] {
    Claim mine = claims.take("srv");
    taken_after_let_go = let_go.load();
  });
  let_go = true;
  first.reset();
  second.join();
  EXPECT_TRUE(taken_after_let_go);
  EXPECT_FALSE(claims.holds("srv"));
}

TEST(Claims, APoisonedSetRefusesAndCountsWithThePoisonedText) {
  Claims claims;
  claims.poison_for_test();
  EXPECT_TRUE(claims.holds("srv"));
  EXPECT_EQ(claims.count().error(), common::poisoned_lock_text);
  EXPECT_EQ(claims.try_take("srv", "busy").error(), common::poisoned_lock_text);
  // The waiting form looks at the keys alone.
  Claim taken = claims.take("srv");
  EXPECT_TRUE(claims.holds("srv"));
}

}  // namespace
