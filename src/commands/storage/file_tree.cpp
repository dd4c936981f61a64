#include "commands/storage/file_tree.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "commands/storage/closures.h"
#include "commands/storage/file_faults.h"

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
    if (fs::is_directory(fs::status(from, status_ec))) {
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

// What a full disk leaves: the first half of the file, then the failure.
std::unexpected<std::string> copy_half(const fs::path& from, const fs::path& to, const std::error_code& failure) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(from, ec);
  if (!ec) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::resize_file(to, size / 2, ec);
  }
  return failed(failure);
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
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) total += tree_size(it->path(), walk);
  walk.leave();
  return total;
}

}  // namespace

std::expected<void, std::string> copy_file_replacing(const fs::path& from, const fs::path& to) {
  if (std::error_code fault = file_faults::take(file_faults::Step::copy)) {
    if (fault == std::errc::no_space_on_device) return copy_half(from, to, fault);
    return failed(fault);
  }
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return failed(ec);
  // Copies keep the source's time, as backups and world copies are told apart by it.
  auto time = fs::last_write_time(from, ec);
  if (!ec) fs::last_write_time(to, time, ec);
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
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  if (std::error_code fault = file_faults::take(file_faults::Step::remove)) return failed(fault);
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

bool path_is_within(const fs::path& inner, const fs::path& outer) {
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

std::uint64_t dir_size(const fs::path& path) {
  WalkPath walk;
  return tree_size(path, walk);
}

}  // namespace storage
