#pragma once

// A file of the program's own making, named by the system in a folder of the program's choosing,
// written at any position or filled from another file, and removed again unless it is kept.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace platform {

// A file as it stood when it was looked at (links followed).
struct FileSnapshot {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // since the epoch
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
std::expected<FileSnapshot, std::error_code> snapshot_file(const std::filesystem::path& path);

// A file opened to be read whole, still the one its snapshot saw.
class SourceFile {
 public:
  // Nothing when `seen` no longer names that file unchanged (another file in its place, other
  // bytes written since, no regular file); the check is made on the opened descriptor.
  static std::expected<std::optional<SourceFile>, std::error_code> open_unchanged(const FileSnapshot& seen);

  SourceFile(SourceFile&& other) noexcept;
  SourceFile& operator=(SourceFile&&) = delete;
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  ~SourceFile();

  std::uint64_t size() const { return size_; }

 private:
  friend class ScratchFile;
  SourceFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

class ScratchFile {
 public:
  // A new, empty file in `folder` (made, for its owner only, when missing) whose name ends in
  // `suffix`; no existing file is ever opened or replaced.
  static std::expected<ScratchFile, std::error_code> create(const std::filesystem::path& folder,
                                                            std::string_view suffix);

  ScratchFile(ScratchFile&& other) noexcept;
  ScratchFile& operator=(ScratchFile&&) = delete;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  // Removes the file unless it was kept.
  ~ScratchFile();

  // Callable from several threads at once for different positions.
  std::error_code write_at(std::uint64_t offset, std::string_view bytes);
  // Up to `most` bytes of `source` from its start, at this file's start, in the kernel where it
  // can: the bytes copied (fewer when the source ends first). Once, on a file nothing was written to.
  std::expected<std::uint64_t, std::error_code> copy_from(SourceFile& source, std::uint64_t most);
  // Closes the file and leaves it in place; its removal is the caller's from now on.
  std::error_code keep();
  const std::filesystem::path& path() const { return path_; }

 private:
  ScratchFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace platform
