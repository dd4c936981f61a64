#include "commands/storage/file_tree.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

#include "commands/storage/file_faults.h"
#include "common/error_text.h"
#include "common/parallel.h"
#include "common/try.h"
#include "common/utf8.h"
#include "platform/file_copy.h"

namespace storage {
namespace fs = std::filesystem;
namespace {

std::unexpected<std::string> failed(const std::error_code& ec) { return std::unexpected(common::error_text(ec)); }

constexpr const char* kInnerLink = "폴더 안의 링크는 가져올 수 없습니다: {}";
constexpr const char* kSpecialFile = "일반 파일이 아닌 항목(FIFO, 소켓, 장치)은 복사할 수 없습니다: {}";


std::expected<void, std::string> copy_file_with(const fs::path& from, const fs::path& to, platform::FollowLink follow) {
  std::error_code fault = file_faults::take(file_faults::Step::copy);
  if (fault && fault != std::errc::no_space_on_device) return failed(fault);
  // A full disk leaves the first half of the file behind, then the failure.
  std::uintmax_t limit = static_cast<std::uintmax_t>(-1);
  std::error_code ec;
  if (fault) limit = fs::file_size(from, ec) / 2;
  // Copies keep the source's time, as backups and world copies are told apart by it.
  ec = platform::copy_file_contents(from, to, follow, limit);
  if (ec.category() == platform::unusual_file_category()) {
    const bool link = ec.value() == static_cast<int>(platform::UnusualFile::link);
    return std::unexpected(fmt::format(fmt::runtime(link ? kInnerLink : kSpecialFile), path_text(from)));
  }
  if (ec) return failed(ec);
  if (fault) return failed(fault);
  return {};
}

// A link inside a tree is copied as the link it is (as `cp -a` does), never as what it points to:
// a world holding "data -> ~/.ssh" would otherwise carry the key into every copy, and two links
// to the next folder at every level make each level double the copy.
std::expected<void, std::string> copy_link(const fs::path& from, const fs::path& to) {
  if (std::error_code fault = file_faults::take(file_faults::Step::copy)) return failed(fault);
  std::error_code ec;
  const fs::path points_to = fs::read_symlink(from, ec);
  if (ec) return failed(ec);
  // It replaces a same-named file or link, as a copied file does; a folder there stays an error.
  const fs::file_status there = fs::symlink_status(to, ec);
  if (fs::exists(there) && !fs::is_directory(there)) fs::remove(to, ec);
  fs::create_symlink(points_to, to, ec);
  if (ec) return failed(ec);
  return {};
}

struct TreeCopy {
  fs::path real_target;  // the copy's own destination, never copied into itself
  InnerLinks links;
};

std::expected<void, std::string> copy_tree(const fs::path& source, const fs::path& target, const TreeCopy& how) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return failed(ec);
  fs::directory_iterator it(source, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path from = it->path();
    const fs::path to = target / from.filename();
    // The listing's own type: nothing met inside the tree is followed.
    std::error_code type_ec;
    const fs::file_type type = it->symlink_status(type_ec).type();
    if (type_ec) return failed(type_ec);
    if (type == fs::file_type::directory) {
      if (from == how.real_target) continue;
      TRY(copy_tree(from, to, how));
    } else if (type == fs::file_type::symlink) {
      if (how.links == InnerLinks::refuse) return std::unexpected(fmt::format(kInnerLink, path_text(from)));
      TRY(copy_link(from, to));
    } else if (type == fs::file_type::regular) {
      TRY(copy_file_with(from, to, platform::FollowLink::no));
    } else {
      return std::unexpected(fmt::format(kSpecialFile, path_text(from)));
    }
  }
  if (ec) return failed(ec);
  return {};
}

// Files count by their size; links (never followed), FIFOs, sockets and devices count 0.
std::uint64_t folder_size(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    const fs::file_type type = it->symlink_status(entry_ec).type();
    if (entry_ec) continue;
    if (type == fs::file_type::directory) {
      total += folder_size(it->path());
    } else if (type == fs::file_type::regular) {
      const auto size = it->file_size(entry_ec);
      if (!entry_ec) total += size;
    }
  }
  return total;
}

// Empties `folder` of its files and links, and lists the folders in it.
std::error_code empty_folder(const fs::path& folder, std::vector<fs::path>& below) {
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

// Removes every file below `root` (links included, never followed), leaving the folders. A world
// holds thousands of small files, and on a busy disk, or one that discards freed blocks at once,
// each removal waits on the file system rather than the processor: so the folders are emptied on
// several threads once there is more than one to empty. The first failure is the answer.
std::error_code remove_files_below(const fs::path& root) {
  std::mutex mutex;
  std::error_code failure;
  common::for_each_parallel(std::vector<fs::path>{root}, [&] {
    return [&](const fs::path& folder, std::vector<fs::path>& below) {
      const std::error_code ec = empty_folder(folder, below);
      if (!ec) return true;
      std::lock_guard lock(mutex);
      if (!failure) failure = ec;
      return false;
    };
  });
  return failure;
}

}  // namespace

std::expected<void, std::string> copy_file_replacing(const fs::path& from, const fs::path& to) {
  return copy_file_with(from, to, platform::FollowLink::yes);
}

std::expected<void, std::string> copy_dir_recursive(const fs::path& source, const fs::path& target, InnerLinks links) {
  std::error_code ec;
  if (!fs::exists(fs::status(source, ec))) return {};
  ec.clear();
  fs::create_directories(target, ec);
  if (ec) return failed(ec);
  // The source itself is followed (a world kept on another disk through a link is copied whole);
  // from its real path on, the walk meets real paths only, so its own destination is found by name.
  const fs::path real_source = fs::canonical(source, ec);
  if (ec) return failed(ec);
  const fs::path real_target = fs::canonical(target, ec);
  if (ec) return failed(ec);
  return copy_tree(real_source, target, {real_target, links});
}

std::expected<bool, std::string> copy_item(const fs::path& from, const fs::path& to) {
  if (is_folder(from)) {
    TRY(copy_dir_recursive(from, to));
  } else if (exists_following_links(from)) {
    TRY(copy_file_replacing(from, to));
  } else {
    return false;
  }
  return true;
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

std::expected<void, std::string> remove_entry_if_present(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  if (std::error_code fault = file_faults::take(file_faults::Step::remove)) return failed(fault);
  fs::remove(path, ec);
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

bool exists_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

bool exists_not_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::string path_text(const fs::path& path) { return utf8::sanitize(path.native()); }

bool path_is_within(const fs::path& inner, const fs::path& outer) {
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

std::uint64_t dir_size(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (fs::is_regular_file(status)) {
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
  }
  return fs::is_directory(status) ? folder_size(path) : 0;
}

}  // namespace storage
