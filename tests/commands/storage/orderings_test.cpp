/*
 * Checks that sort_categories orders by raw bytes and keeps repeats: capitals precede small
 * letters, and the multi-byte ä follows all ASCII.
 */
#include "commands/storage/orderings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

using namespace storage;
using Strings = std::vector<std::string>;

template <class T>
std::vector<T> without_repeats(std::vector<T> v) {
  // std::unique drops only neighbouring equals, so v must come sorted.
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

TEST(Orderings, CategoriesBytewise) {
  Strings v{"technology", "adventure", "technology", "Zeta", "ä", "a"};
  sort_categories(v);
  EXPECT_EQ(v, (Strings{"Zeta", "a", "adventure", "technology", "technology", "ä"}));
  EXPECT_EQ(without_repeats(v), (Strings{"Zeta", "a", "adventure", "technology", "ä"}));
}

}  // namespace
