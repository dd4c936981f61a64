#include "commands/storage/orderings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace storage;
using Strings = std::vector<std::string>;

template <class T>
std::vector<T> without_repeats(std::vector<T> v) {
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

TEST(Orderings, VersionsDescendingByTripleStable) {
  struct Case {
    Strings in, out;
  } cases[] = {
      {{"1.20.1", "1.20.10", "1.9", "1.21"}, {"1.21", "1.20.10", "1.20.1", "1.9"}},
      {{"1.20", "1.20.0"}, {"1.20", "1.20.0"}},
      {{"1.20.0", "1.20"}, {"1.20.0", "1.20"}},
      {{"1.21-pre1", "1.0.1"}, {"1.0.1", "1.21-pre1"}},
      {{"snapshot", "0.0.1", "nightly", "2.0"}, {"2.0", "0.0.1", "snapshot", "nightly"}},
      {{}, {}},
      {{"x"}, {"x"}},
  };
  for (auto& c : cases) {
    Strings v = c.in;
    sort_versions_descending(v);
    EXPECT_EQ(v, c.out);
  }
}

TEST(Orderings, CategoriesBytewise) {
  Strings v{"technology", "adventure", "technology", "Zeta", "ä", "a"};
  sort_categories(v);
  EXPECT_EQ(v, (Strings{"Zeta", "a", "adventure", "technology", "technology", "ä"}));
  EXPECT_EQ(without_repeats(v), (Strings{"Zeta", "a", "adventure", "technology", "ä"}));
}

TEST(Orderings, WeekdaysAndAnnouncementOffsets) {
  std::vector<std::uint8_t> days{5, 1, 5, 3, 0};
  sort_weekdays(days);
  EXPECT_EQ(days, (std::vector<std::uint8_t>{0, 1, 3, 5, 5}));
  EXPECT_EQ(without_repeats(days), (std::vector<std::uint8_t>{0, 1, 3, 5}));

  std::vector<std::uint64_t> offsets{300, 60, 300, 600, UINT64_MAX};
  sort_announcement_offsets(offsets);
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{UINT64_MAX, 600, 300, 300, 60}));
}

}  // namespace
