#pragma once

// The front end's files as the program carries them: a table from a request path to the
// brotli-compressed bytes of one file, looked up exactly and decompressed when served.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace assets {

struct StoredAsset {
  std::string_view path;                    // "/index.html", "/assets/index-….js" …
  std::span<const std::uint8_t> stored;     // brotli-compressed
  std::size_t size;                         // bytes once decompressed
};

// The table generated from the front end's build (linked into the desktop program only).
std::span<const StoredAsset> embedded_assets();

// The entry of exactly this path, or null.
const StoredAsset* find_asset(std::span<const StoredAsset> table, std::string_view path);

// The served bytes of an entry.
std::expected<std::string, std::string> decompress(const StoredAsset& asset);

// The content type of a path by its extension; other files are served as bytes.
std::string_view content_type_for(std::string_view path);

}  // namespace assets
