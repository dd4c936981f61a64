#include "commands/storage/file_tree.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/storage/closures.h"
#include "commands/storage/file_faults.h"
#include "platform/file_copy.h"

namespace storage {
namespace fs = std::filesystem;
namespace {

std::unexpected<std::string> failed(const std::error_code& ec) { return std::unexpected(error_text(ec)); }

// The folders on the way from the root of a walk down to the current one, by their real paths.
// Links are followed, so a link to one of these folders would lead round in a circle; such a
// folder is not entered again.
class WalkPath {
 public:
  // False when `folder` already stands on the path (or its real path cannot be had).
  bool enter(const fs::path& folder) {
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    if (ec || std::ranges::find(folders_, real) != folders_.end()) return false;
    folders_.push_back(std::move(real));
    return true;
  }
  void leave() { folders_.pop_back(); }

 private:
  std::vector<fs::path> folders_;
};

std::expected<void, std::string> copy_tree(const fs::path& source, const fs::path& target,
                                           const fs::path& real_target_root, WalkPath& walk) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return failed(ec);
  fs::directory_iterator it(source, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path from = it->path();
    const fs::path to = target / from.filename();
    std::error_code status_ec;
    // The listing knows the type of everything but a link; only links need a look of their own.
    const bool folder = it->is_symlink(status_ec) ? fs::is_directory(fs::status(from, status_ec))
                                                  : it->is_directory(status_ec);
    if (folder) {
      // The copy's own destination inside the source would otherwise be copied into itself.
      if (fs::canonical(from, status_ec) == real_target_root || !walk.enter(from)) continue;
      auto copied = copy_tree(from, to, real_target_root, walk);
      walk.leave();
      if (!copied) return copied;
    } else if (auto copied = copy_file_replacing(from, to); !copied) {
      return copied;
    }
  }
  if (ec) return failed(ec);
  return {};
}

std::uint64_t tree_size(const fs::path& path, WalkPath& walk);

// One listed entry: the listing's type spares a look at every file that is no link.
std::uint64_t entry_size(const fs::directory_entry& entry, WalkPath& walk) {
  std::error_code ec;
  if (entry.is_symlink(ec) || ec) return tree_size(entry.path(), walk);
  if (entry.is_regular_file(ec)) {
    auto size = entry.file_size(ec);
    return ec ? 0 : size;
  }
  return entry.is_directory(ec) ? tree_size(entry.path(), walk) : 0;
}

std::uint64_t tree_size(const fs::path& path, WalkPath& walk) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (fs::is_regular_file(status)) {
    auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
  }
  if (!fs::is_directory(status) || !walk.enter(path)) return 0;
  std::uint64_t total = 0;
  fs::directory_iterator it(path, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) total += entry_size(*it, walk);
  walk.leave();
  return total;
}

// Removes every file below `root` (links included, never followed), leaving the folders. A world
// holds thousands of small files, and on a busy disk, or one that discards freed blocks at once,
// each removal waits on the file system rather than the processor: so the folders are emptied on
// several threads once there is more than one to empty. The first failure is the answer.
class FileRemoval {
 public:
  explicit FileRemoval(const fs::path& root) { waiting_.push_back(root); }

  std::error_code run() {
    work();
    for (auto& helper : helpers_) helper.join();
    return failure_;
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !waiting_.empty() || busy_ == 0 || failure_; });
      if (failure_ || waiting_.empty()) {
        changed_.notify_all();
        return;
      }
      fs::path folder = std::move(waiting_.back());
      waiting_.pop_back();
      ++busy_;
      lock.unlock();
      std::vector<fs::path> below;
      std::error_code ec = empty_folder(folder, below);
      lock.lock();
      --busy_;
      if (ec && !failure_) failure_ = ec;
      for (auto& sub : below) waiting_.push_back(std::move(sub));
      if (!failure_ && waiting_.size() > 1 && helpers_.size() < max_helpers_) start_helper();
      changed_.notify_all();
    }
  }

  void start_helper() {
    try {
      helpers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      max_helpers_ = helpers_.size();  // the threads at hand go on alone
    }
  }

  static std::error_code empty_folder(const fs::path& folder, std::vector<fs::path>& below) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code type_ec;
      if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
        below.push_back(it->path());
      } else if (fs::remove(it->path(), type_ec); type_ec) {
        return type_ec;
      }
    }
    return ec;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<fs::path> waiting_;
  std::size_t busy_ = 0;
  std::error_code failure_;
  std::vector<std::thread> helpers_;  // started from under the lock only
  std::size_t max_helpers_ = std::clamp(std::thread::hardware_concurrency(), 1u, 8u) - 1;
};

std::error_code remove_files_below(const fs::path& root) { return FileRemoval(root).run(); }

}  // namespace

std::expected<void, std::string> copy_file_replacing(const fs::path& from, const fs::path& to) {
  std::error_code fault = file_faults::take(file_faults::Step::copy);
  if (fault && fault != std::errc::no_space_on_device) return failed(fault);
  // A full disk leaves the first half of the file behind, then the failure.
  std::uintmax_t limit = static_cast<std::uintmax_t>(-1);
  std::error_code ec;
  if (fault) limit = fs::file_size(from, ec) / 2;
  // Copies keep the source's time, as backups and world copies are told apart by it.
  ec = platform::copy_file_contents(from, to, limit);
  if (ec) return failed(ec);
  if (fault) return failed(fault);
  return {};
}

std::expected<void, std::string> copy_dir_recursive(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (!fs::exists(fs::status(source, ec))) return {};
  ec.clear();
  fs::create_directories(target, ec);
  if (ec) return failed(ec);
  WalkPath walk;
  walk.enter(source);
  return copy_tree(source, target, fs::canonical(target, ec), walk);
}

std::expected<void, std::string> remove_path_if_present(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (!fs::exists(status)) return {};
  if (std::error_code fault = file_faults::take(file_faults::Step::remove)) return failed(fault);
  if (fs::is_directory(status)) {
    if (std::error_code emptied = remove_files_below(path)) return failed(emptied);
  }
  // A link goes by itself: what it points to may lie outside the server folder.
  fs::remove_all(path, ec);
  if (ec) return failed(ec);
  return {};
}

std::expected<void, std::string> rename_path(const fs::path& from, const fs::path& to) {
  if (std::error_code fault = file_faults::take(file_faults::Step::rename)) return failed(fault);
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return failed(ec);
  return {};
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::status(path, ec));
}

bool is_present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

bool path_is_within(const fs::path& inner, const fs::path& outer) {
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

std::uint64_t dir_size(const fs::path& path) {
  WalkPath walk;
  return tree_size(path, walk);
}

}  // namespace storage
