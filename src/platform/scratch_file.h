#pragma once

// A file of the program's own making, named by the system in a folder of the program's choosing,
// written at any position and removed again unless it is kept.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform {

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
  // Closes the file and leaves it in place; its removal is the caller's from now on.
  std::error_code keep();
  const std::filesystem::path& path() const { return path_; }

 private:
  ScratchFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace platform
