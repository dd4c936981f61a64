#pragma once

// Checks made before a JAR goes into a server folder (core, plugin, mod): it must open as a ZIP
// archive, stay within the entry and unpacked-size limits, keep every entry path inside the
// archive, unpack with good checksums, and hold at least one entry that marks Java content.
// Beside them, the checks of file names that the front end sends.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/folder_handle.h"

namespace storage {

inline constexpr std::uint64_t kJarEntryLimit = 100'000;
inline constexpr std::uint64_t kJarSizeLimit = 2'147'483'648;  // 2 GiB of declared unpacked data

// A JAR file being written: a thread of its own unpacks and CRC-checks its entries in file order
// as their bytes land, so that the inspection after the last byte only has the rest to unpack.
// It only ever spares work: an entry counts as checked when the central directory, read at the
// end, describes it exactly as the local header that was checked did.
class JarPrescan {
 public:
  explicit JarPrescan(const std::filesystem::path& path);
  // The file `relative` of a held folder (a download's temporary file).
  JarPrescan(const platform::FolderHandle& folder, const std::filesystem::path& relative);
  ~JarPrescan();
  JarPrescan(const JarPrescan&) = delete;
  JarPrescan& operator=(const JarPrescan&) = delete;

  // From the writer: the file's first `bytes` are written (to the file, not to a buffer).
  void written(std::uint64_t bytes);
  // No more bytes come (or the file is dropped): the thread ends at once.
  void stop();

  struct State;

 private:
  void start();
  std::unique_ptr<State> state_;
  friend std::expected<void, std::string> inspect_picked_jar(const std::filesystem::path& path, JarPrescan* prescan);
  friend std::expected<void, std::string> inspect_jar_file(const platform::OpenFile& file, JarPrescan* prescan);
};

// Inspects the JAR file at `path` (a link counts by what it points to); with `prescan`, the
// entries it found good are not unpacked again.
std::expected<void, std::string> inspect_picked_jar(const std::filesystem::path& path, JarPrescan* prescan = nullptr);

// Inspects a JAR opened below a held folder (a server's own), read at offsets.
std::expected<void, std::string> inspect_jar_file(const platform::OpenFile& file, JarPrescan* prescan = nullptr);
// The same for the file `relative` of a held folder: a link there is refused, and a FIFO, socket
// or device, with texts naming it (beneath.h); nothing is read through them.
std::expected<void, std::string> inspect_jar_file(const platform::FolderHandle& folder,
                                                  const std::filesystem::path& relative, JarPrescan* prescan = nullptr);

// Inspects a JAR held in memory; the bytes are read where they are, not copied.
std::expected<void, std::string> inspect_jar_bytes(std::span<const std::uint8_t> bytes);
std::expected<void, std::string> inspect_jar_bytes(std::string_view bytes);
// The same check with every archive opened through libzip, none read by the program's own reader
// of plain archives: for the tests and fuzz targets that hold the two to one verdict.
std::expected<void, std::string> inspect_jar_bytes_through_libzip(std::span<const std::uint8_t> bytes);

// The name when it is one plain file name (no folder, drive, "." or ".."), else an error built
// with `label` ("JAR 파일", "월드" …).
std::expected<std::string, std::string> plain_file_name(std::string_view name, std::string_view label);

// The name when it is a plain file name ending in ".jar" (any letter case), as given.
std::expected<std::string, std::string> require_jar_file_name(std::string_view name);

// "JAR 압축 해제 크기가 안전 한도를 초과합니다."
std::string jar_size_limit_error();

}  // namespace storage
