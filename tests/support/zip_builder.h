#pragma once

// Writes ZIP archives byte by byte, so a test can make exactly the archive it needs, including the
// ones no well-behaved writer makes: false CRC-32s, false declared sizes, compression methods the
// program refuses, the encryption flag, names with backslashes, drive prefixes or NUL bytes.
//
//   std::string jar = testing_support::ZipBuilder()
//                         .file("plugin.yml", "name: Demo\n")
//                         .folder("com/")
//                         .file("com/Demo.class", "\xca\xfe\xba\xbe", testing_support::ZipMethod::stored)
//                         .bytes();
//
// ZIP64 records are written where they are needed (sizes or an entry count that do not fit the
// classic fields), so archives with more than 65,535 entries or declared sizes beyond 4 GiB work.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// Compression method ids as they stand in the headers.
enum class ZipMethod : std::uint16_t { stored = 0, deflate = 8, bzip2 = 12, lzma = 14, zstd = 93, xz = 95 };

struct ZipEntry {
  std::string name;
  std::string data;  // the unpacked content
  ZipMethod method = ZipMethod::deflate;
  // Sets the encryption flag; the data stays as it is.
  bool encrypted = false;
  // Written in place of the real CRC-32 of `data`.
  std::optional<std::uint32_t> crc;
  // Written in place of the real unpacked size, in the local header and the central directory.
  std::optional<std::uint64_t> declared_size;
  // Written as the entry's packed data as it is, instead of `data` packed by `method`; needed for
  // methods the builder cannot pack (bzip2, xz …), whose data is then whatever the test wants.
  std::optional<std::string> packed;
  // Written as made on Unix with this st_mode in the external attributes (0120777 for a link).
  std::optional<std::uint32_t> unix_mode;
};

class ZipBuilder {
 public:
  // Deflate level for the entries added after this call (zlib's 0–9; 6 by default).
  ZipBuilder& level(int level);

  ZipBuilder& file(std::string name, std::string data, ZipMethod method = ZipMethod::deflate);
  ZipBuilder& folder(std::string name);
  ZipBuilder& entry(ZipEntry entry);

  std::size_t size() const { return entries_.size(); }

  // The whole archive.
  std::string bytes() const;
  // Writes the archive to `path` (parents must exist) and returns the path.
  std::filesystem::path write(const std::filesystem::path& path) const;

 private:
  struct Packed {
    std::string name;
    std::uint16_t method;
    std::uint16_t flags;
    std::uint32_t crc;
    std::uint64_t declared_size;
    std::optional<std::uint32_t> unix_mode;
    std::string data;  // as written
  };
  std::vector<Packed> entries_;
  int level_ = 6;
};

}  // namespace testing_support
