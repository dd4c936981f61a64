// The asset table the build generated holds the front end's build output, byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "main/assets.h"

namespace fs = std::filesystem;

TEST(EmbeddedAssets, HoldEveryFileOfTheFrontEndBuild) {
  fs::path dist = fs::path(QUELLORIN_BUILD_DIR) / "frontend-dist";
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Table keys are rooted, forward-slash paths: `index.html` directly under `dist` is looked up
    // as `/index.html`.
    std::string path(1, '/');
    path.append(fs::relative(entry.path(), dist).generic_string());
    const auto* asset = assets::find_asset(assets::embedded_assets(), path);
    ASSERT_NE(asset, nullptr) << path;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(assets::decompress(*asset), bytes) << path;
    // Compression may add at most 16 bytes, so even an empty file's stored form has to fit in 16.
    EXPECT_LE(asset->stored.size(), bytes.size() + 16) << path;
  }
  // The loop only shows that each built file is in the table; equal counts expose leftover entries
  // with no file behind them.
  EXPECT_EQ(assets::embedded_assets().size(), files);
  EXPECT_NE(assets::find_asset(assets::embedded_assets(), "/index.html"), nullptr);
}
