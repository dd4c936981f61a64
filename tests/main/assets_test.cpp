/*
 * Checks the embedded asset code by building small tables of Brotli-compressed entries, looking
 * them up by path, decompressing them and comparing the bytes or error text. Content types are
 * checked separately, from the path alone.
 */
#include "main/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> pack(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Passed in as the buffer's capacity and overwritten with the compressed length, which the
  // resize then trims to.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

}  // namespace

TEST(Assets, LooksUpExactPathsAndServesTheDecompressedBytes) {
  const std::string page = "<!doctype html><div id=\"root\"></div>";
  auto stored = pack(page);
  const assets::StoredAsset table[] = {
      {"/index.html", stored, page.size()},
      {"/quellorin-logo.png", stored, page.size()},
  };
  // Matching is exact: case, the leading slash and a trailing slash all count, and "/" does not
  // fall back to the index page.
  for (const char* miss : {"index.html", "/index.html/", "/Index.html", "/index.htm", "/", ""}) {
    EXPECT_EQ(assets::find_asset(table, miss), nullptr) << miss;
  }
  const auto* found = assets::find_asset(table, "/index.html");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(assets::decompress(*found), page);
}

TEST(Assets, DamagedOrMisSizedEntriesAreErrors) {
  const std::string text(4000, 'q');
  auto stored = pack(text);
  auto cut = stored;
  cut.resize(cut.size() / 2);
  // The recorded size must match exactly: the intact stream yields 4000 bytes, so 3999 and 4001
  // both fail.
  const assets::StoredAsset cases[] = {
      {"/cut.js", cut, text.size()},
      {"/short.js", stored, text.size() - 1},
      {"/long.js", stored, text.size() + 1},
  };
  for (const auto& asset : cases) {
    auto served = assets::decompress(asset);
    ASSERT_FALSE(served) << asset.path;
    EXPECT_EQ(served.error(), "stored asset " + std::string(asset.path) + " cannot be decompressed");
  }
}

TEST(Assets, ContentTypesByExtension) {
  // "/html" has no dot, so it gets the same fallback type as the unlisted .json extension.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-DTiXFVDS.js", "text/javascript"},
      {"/assets/index-CGx-zZNk.css", "text/css"},
      {"/quellorin-logo.png", "image/png"},
      {"/favicon.svg", "image/svg+xml"},
      {"/data.json", "application/octet-stream"},
      {"/html", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(assets::content_type_for(path), type) << path;
}
