/*
 * Collects an uploaded JAR in a scratch file and tracks who must delete it afterwards. An upload
 * starts with begin, is filled either by pieces from several threads or by one whole copy, and
 * ends with finish, which enters the path in a registry shared by the process. A command's
 * UploadedJarRelease looks its path up there and deletes the file when it ends. What is still
 * registered at exit goes with discard_jar_uploads.
 */
#include "commands/core/jar_upload.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "commands/storage/data_dir.h"
#include "common/error_text.h"
#include "common/try.h"

namespace core {
namespace fs = std::filesystem;
namespace {

// The finished uploads no command has released yet, by the path handed to the page.
struct Finished {
  std::mutex mutex;
  std::set<std::string> paths;
};

// A function's static is built on first use, and C++ makes that safe when several threads arrive
// at once.
Finished& finished_uploads() {
  static Finished finished;
  return finished;
}

// The error code overload keeps a failed removal from throwing, which matters because a destructor
// calls this.
void remove_file(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

// One flag per piece, rounded up: 10 bytes in pieces of 4 give (10 + 3) / 4 = 3 flags. The
// division needs the nonzero piece size that begin checks.
JarUpload::JarUpload(platform::ScratchFile file, std::uint64_t size, std::uint64_t piece)
    : file_(std::move(file)), size_(size), piece_(piece), taken_((size + piece - 1) / piece, false) {}

std::expected<std::shared_ptr<JarUpload>, std::string> JarUpload::begin(std::uint64_t size, std::uint64_t piece,
                                                                        std::uint64_t limit) {
  if (size > limit) return std::unexpected(storage::jar_size_limit_error());
  if (piece == 0) return std::unexpected(std::string("an upload needs pieces of at least one byte"));
  const fs::path data = TRY(storage::app_data_dir());
  auto file = platform::ScratchFile::create(data / "uploads", ".jar");
  if (!file) return std::unexpected(common::error_text(file.error()));
  return std::make_shared<JarUpload>(std::move(*file), size, piece);
}

// Callers hold mutex_. The first failure is the one later calls report, while this caller still
// gets its own text.
std::unexpected<std::string> JarUpload::fail(std::string text) {
  if (!failure_) failure_ = text;
  return std::unexpected(std::move(text));
}

std::expected<void, std::string> JarUpload::write(std::uint64_t index, std::string_view bytes) {
  // An index past the last piece takes size_ as its offset, so no product is computed from it; the
  // check below refuses it.
  const std::uint64_t offset = index < taken_.size() ? index * piece_ : size_;
  {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    if (finished_) return std::unexpected(std::string("the upload has ended"));
    // More bytes than the upload announced: the announced size is what was held to the limit.
    if (offset + bytes.size() > size_ || index >= taken_.size()) return fail(storage::jar_size_limit_error());
    if (taken_[index]) return fail(fmt::format("piece {} of the upload came twice", index));
    // With 10 bytes in pieces of 4, piece 2 starts at 8 and must bring min(4, 2) = 2 bytes.
    const std::uint64_t expected = std::min(piece_, size_ - offset);
    if (bytes.size() != expected) return fail(fmt::format("piece {} of the upload is incomplete", index));
    // Claimed under the lock before the write, so a second thread with the same index is refused,
    // while different pieces reach the disk without waiting for each other.
    taken_[index] = true;
  }
  std::error_code error = file_.write_at(offset, bytes);
  std::lock_guard lock(mutex_);
  if (error) return fail(common::error_text(error));
  // Counted only after the bytes are written, so finish refuses while a piece is still on its way.
  written_ += bytes.size();
  return {};
}

std::expected<void, std::string> JarUpload::copy(platform::SourceFile& source) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    if (finished_) return std::unexpected(std::string("the upload has ended"));
    if (source.size() > size_) return fail(storage::jar_size_limit_error());
    if (source.size() < size_) return fail("the upload ended before all of its bytes arrived");
    if (std::find(taken_.begin(), taken_.end(), true) != taken_.end()) {
      return fail("a copy cannot join an upload's pieces");
    }
    // Claims every piece, so a piece or a second copy arriving during this one is refused.
    taken_.assign(taken_.size(), true);
  }
  auto copied = file_.copy_from(source, size_);
  std::lock_guard lock(mutex_);
  if (!copied) return fail(common::error_text(copied.error()));
  written_ = *copied;
  // The size was checked beforehand, but the copy may still have delivered fewer bytes.
  if (written_ != size_) return fail("the upload ended before all of its bytes arrived");
  return {};
}

std::expected<std::string, std::string> JarUpload::finish() {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  if (finished_) return std::unexpected(std::string("the upload has ended"));
  if (written_ != size_) return fail("the upload ended before all of its bytes arrived");
  std::string path = file_.path().string();
  if (std::error_code error = file_.keep()) return fail(common::error_text(error));
  finished_ = true;
  auto& finished = finished_uploads();
  // Taken while mutex_ is held; no code here locks the two in the opposite order.
  std::lock_guard registry(finished.mutex);
  finished.paths.insert(path);
  return path;
}

UploadedJarRelease::UploadedJarRelease(const std::optional<std::string>& path) {
  if (!path) return;
  auto& finished = finished_uploads();
  std::lock_guard lock(finished.mutex);
  // Only a registered path is remembered, so a JAR of the user's own is never deleted by the
  // destructor.
  if (finished.paths.contains(*path)) path_ = *path;
}

UploadedJarRelease::~UploadedJarRelease() {
  if (!path_) return;
  auto& finished = finished_uploads();
  {
    std::lock_guard lock(finished.mutex);
    // Erasing the entry decides who deletes: of two commands holding the same path, only the one
    // that erases it goes on to remove the file.
    if (finished.paths.erase(*path_) == 0) return;  // another command took it first
  }
  remove_file(*path_);
}

void discard_jar_uploads() {
  auto& finished = finished_uploads();
  // Held through the removals, so a command ending meanwhile waits and then finds its path already
  // gone.
  std::lock_guard lock(finished.mutex);
  for (const auto& path : finished.paths) remove_file(path);
  finished.paths.clear();
}

void clear_left_uploads() {
  auto data = storage::app_data_dir();
  if (!data) return;
  // A link standing for the folder goes as a link; a new upload makes the folder again.
  std::error_code ec;
  fs::remove_all(*data / "uploads", ec);
}

}  // namespace core
