/*
 * Checks that a loader is matched without regard to case and returned in the caller's spelling.
 */
#include "commands/storage/closures.h"

#include <gtest/gtest.h>

namespace {

using namespace storage;

TEST(Closures, FindSupportedLoader) {
  const std::vector<std::string> accepted{"fabric", "quilt"};
  EXPECT_EQ(find_supported_loader({"forge", "Fabric"}, accepted), "Fabric");
  EXPECT_EQ(find_supported_loader({"forge", "neoforge"}, accepted), std::nullopt);
  // Both match; the first candidate wins, whatever the order of the accepted list.
  EXPECT_EQ(find_supported_loader({"QUILT", "fabric"}, accepted), "QUILT");
  EXPECT_EQ(find_supported_loader({"fabric"}, {}), std::nullopt);
  EXPECT_EQ(find_supported_loader({"fabric "}, accepted), std::nullopt);
}

}  // namespace
