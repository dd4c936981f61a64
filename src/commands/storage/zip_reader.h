#pragma once

// The one ZIP reader of the program (libzip behind it), shared by the JAR inspection and the
// modpack archives. It reads only what it is asked for: the entry count straight from the end
// record (before libzip loads the whole central directory), entries by index and by name, their
// declared sizes and stored Unix file types, and an entry's content, never more of it than the
// entry declares. Only stored and deflate entries without encryption are unpacked.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/folder_handle.h"

namespace storage {

struct ZipEntryInfo {
  std::uint64_t index = 0;
  std::string name;            // as stored
  std::uint64_t size = 0;      // the declared unpacked size
  bool symbolic_link = false;  // made on Unix with the link file type
};

// Why an archive did not open: the file itself, or its ZIP structure.
struct ZipOpenError {
  enum class Kind { File, Format };
  Kind kind;
  std::string text;
};

// One opened entry. Its content never runs past the size the entry declares: more fails with
// libzip's inconsistency text, so a limit on declared sizes bounds what is really unpacked.
struct ZipArchiveState;
}  // namespace storage

struct zip;  // libzip's archive

namespace storage {
struct ZipEntryState;

class ZipEntryReader {
 public:
  using PieceSink = std::function<std::expected<void, std::string>(std::string_view)>;

  ZipEntryReader(ZipEntryReader&&) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
  ~ZipEntryReader();

  // Hands the content to `out` piece by piece, to its end (where libzip checks the CRC-32). The
  // error is libzip's text, or the refusal of `out` as it stands.
  std::expected<void, std::string> read_all(const PieceSink& out);

 private:
  friend class ZipArchive;
  explicit ZipEntryReader(std::unique_ptr<ZipEntryState> state);
  std::unique_ptr<ZipEntryState> state_;
};

class ZipArchive {
 public:
  // Opens the file; a file that cannot be opened is a `File` error, anything that is no ZIP
  // archive (an empty file included) a `Format` error with libzip's text.
  static std::expected<ZipArchive, ZipOpenError> open_path(const std::filesystem::path& path);
  // Up to `size` bytes at `offset` into `buffer`: the count, 0 at the end.
  using ReadAt = std::function<std::expected<std::size_t, std::error_code>(std::uint64_t offset, char* buffer,
                                                                          std::size_t size)>;
  // An archive of `size` bytes read through `read` (an opened file of a held folder, say), which
  // the archive keeps as long as it lives.
  static std::expected<ZipArchive, ZipOpenError> open_reader(ReadAt read, std::uint64_t size);
  // An archive opened below a held folder, read at offsets; the file must outlive the archive.
  static std::expected<ZipArchive, ZipOpenError> open_file(const platform::OpenFile& file);
  // An archive held in memory; the bytes are read where they are and must outlive the archive.
  static std::expected<ZipArchive, ZipOpenError> open_bytes(std::span<const std::uint8_t> bytes);

  // The entry count that the end record of the file declares (ZIP64 too), read without opening the
  // archive; none when no end record is found (libzip then tells what is wrong).
  static std::optional<std::uint64_t> declared_entry_count_at(const std::filesystem::path& path);
  static std::optional<std::uint64_t> declared_entry_count(const platform::OpenFile& file);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  std::uint64_t entry_count() const;
  // libzip's own handle, for checks that read the directory themselves.
  ::zip* handle() const;

  // One entry's facts; the error is libzip's text.
  std::expected<ZipEntryInfo, std::string> entry(std::uint64_t index) const;
  // The index of the first entry with exactly this name.
  std::optional<std::uint64_t> find(std::string_view name) const;

  // Opens one entry for unpacking; libzip's text on failure. An encrypted entry or one of another
  // method than stored or deflate is refused here, before anything is read.
  std::expected<ZipEntryReader, std::string> open_entry(std::uint64_t index) const;

 private:
  explicit ZipArchive(std::unique_ptr<ZipArchiveState> state);
  static std::expected<ZipArchive, ZipOpenError> open_source(void* source);  // a zip_source_t, taken over
  std::unique_ptr<ZipArchiveState> state_;
};

// libzip's text for one of its error codes (ZIP_ER_INCONS …).
std::string zip_error_text(int code);
// The text of an entry that unpacks to more than it declares.
std::string zip_inconsistent_text();

}  // namespace storage
