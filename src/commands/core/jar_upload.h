#pragma once

// A JAR that the page hands over as a file's bytes (the creation form's choice), without the JSON
// text of a command's arguments: its pieces, or the whole file the user chose, are written to a
// file of the program's own in the data folder's "uploads" folder, and the page then names that
// file's path as `externalJarPath`.
// Until the upload is finished its file goes with the upload; once finished, with the command
// that takes the path, which removes it when it ends.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/storage/jar_inspection.h"
#include "platform/scratch_file.h"

namespace core {

class JarUpload {
 public:
  // `size` bytes in pieces of `piece` bytes each (the last one may be shorter). A size above
  // `limit` is refused with the JAR limit's text before anything is written.
  static std::expected<std::shared_ptr<JarUpload>, std::string> begin(std::uint64_t size, std::uint64_t piece,
                                                                      std::uint64_t limit = storage::kJarSizeLimit);

  // Piece `index`; callable from several threads at once. Bytes beyond the size are refused with
  // the JAR limit's text. After a refusal every later call is refused too.
  std::expected<void, std::string> write(std::uint64_t index, std::string_view bytes);
  // Every byte at once from `source` instead of pieces, before any piece; a source of another size
  // than announced is refused (a bigger one with the JAR limit's text).
  std::expected<void, std::string> copy(platform::SourceFile& source);
  // Once every piece has been written: the file's path, which the command that takes it releases.
  std::expected<std::string, std::string> finish();

  JarUpload(platform::ScratchFile file, std::uint64_t size, std::uint64_t piece);

 private:
  std::unexpected<std::string> fail(std::string text);

  platform::ScratchFile file_;
  const std::uint64_t size_;
  const std::uint64_t piece_;
  std::mutex mutex_;
  std::vector<bool> taken_;
  std::uint64_t written_ = 0;
  std::optional<std::string> failure_;
  bool finished_ = false;
};

// Held by a command over its run: when `path` names a finished upload, its file is removed when
// the command ends, however it ends. Any other path is left alone.
class UploadedJarRelease {
 public:
  explicit UploadedJarRelease(const std::optional<std::string>& path);
  UploadedJarRelease(const UploadedJarRelease&) = delete;
  UploadedJarRelease& operator=(const UploadedJarRelease&) = delete;
  ~UploadedJarRelease();

 private:
  std::optional<std::string> path_;
};

// Removes the files of finished uploads that no command has taken (the program's exit).
void discard_jar_uploads();

// Empties the data folder's "uploads" of what a killed program left there, which no command of
// this run can name. Only for the program that holds the data folder's lock: another one's
// uploads in progress stay.
void clear_left_uploads();

}  // namespace core
