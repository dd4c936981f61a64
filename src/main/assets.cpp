/*
 * Looks up stored files by path in a table the caller supplies, unpacks their Brotli data and
 * picks a content type from the path's ending.
 */
#include "main/assets.h"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace assets {

// Compares the exact path and returns the first match. The pointer refers into the table's own
// storage, so it must not outlive it.
const StoredAsset* find_asset(std::span<const StoredAsset> table, std::string_view path) {
  auto it = std::find_if(table.begin(), table.end(), [&](const StoredAsset& a) { return a.path == path; });
  return it == table.end() ? nullptr : &*it;
}

std::expected<std::string, std::string> decompress(const StoredAsset& asset) {
  std::string out(asset.size, '\0');
  // Goes in as the room available and comes back as the bytes decoded; a longer stream fails, a
  // shorter one leaves it below asset.size.
  std::size_t written = out.size();
  // The stored size is the exact size, so a stream that decodes to anything else is damaged.
  auto result = BrotliDecoderDecompress(asset.stored.size(), asset.stored.data(), &written,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || written != asset.size) {
    return std::unexpected(fmt::format("stored asset {} cannot be decompressed", asset.path));
  }
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
  }};
  for (const auto& [extension, type] : kTypes) {
    // Case matters: "a.min.js" matches ".js", while "a.JS" and "a.json" get the fallback.
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace assets
