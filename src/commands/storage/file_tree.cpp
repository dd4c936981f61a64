#include "commands/storage/file_tree.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "commands/storage/beneath.h"
#include "commands/storage/file_faults.h"
#include "common/error_text.h"
#include "common/parallel.h"
#include "common/try.h"
#include "common/utf8.h"
#include "platform/file_copy.h"

namespace storage {
namespace fs = std::filesystem;
using platform::ItemType;
namespace {

std::unexpected<std::string> failed(const std::error_code& ec) { return std::unexpected(common::error_text(ec)); }

constexpr const char* kInnerLink = "폴더 안의 링크는 가져올 수 없습니다: {}";
constexpr const char* kSpecialFile = "일반 파일이 아닌 항목(FIFO, 소켓, 장치)은 복사할 수 없습니다: {}";

// A refusal of the copy named by its source; every other failure is the system's text.
std::unexpected<std::string> copy_failed(const std::error_code& ec, const fs::path& source) {
  if (platform::is_refusal(ec, platform::Refusal::special)) return std::unexpected(fmt::format(kSpecialFile, path_text(source)));
  return std::unexpected(step_error_text(ec, source));
}

// The test seam of one file copy: a full disk leaves the first half of the file behind, then the
// failure; `size` gives the file's size for that.
template <class Size, class Copy>
std::expected<void, std::string> seamed_copy(const fs::path& source, Size size, Copy copy) {
  std::error_code fault = file_faults::take(file_faults::Step::copy);
  if (fault && fault != std::errc::no_space_on_device) return failed(fault);
  const std::uintmax_t limit = fault ? size() / 2 : static_cast<std::uintmax_t>(-1);
  // Copies keep the source's time, as backups and world copies are told apart by it.
  if (std::error_code ec = copy(limit)) return copy_failed(ec, source);
  if (fault) return failed(fault);
  return {};
}

// A link inside a tree is copied as the link it is (as `cp -a` does), never as what it points to:
// a world holding "data -> ~/.ssh" would otherwise carry the key into every copy, and two links
// to the next folder at every level make each level double the copy.
std::expected<void, std::string> copy_link(const platform::FolderHandle& from_base, const fs::path& from,
                                           const platform::FolderHandle& to_base, const fs::path& to) {
  if (std::error_code fault = file_faults::take(file_faults::Step::copy)) return failed(fault);
  auto points_to = from_base.read_link(from);
  if (!points_to) return std::unexpected(step_error_text(points_to.error(), from_base.path_of(from)));
  // It replaces a same-named file or link, as a copied file does; a folder there stays an error.
  const platform::ItemInfo there = TRY(item_info(to_base, to));
  if (there.type != ItemType::none && there.type != ItemType::folder) (void)to_base.remove(to);
  if (std::error_code ec = to_base.make_link(to, *points_to)) return std::unexpected(step_error_text(ec, to_base.path_of(to)));
  return {};
}

struct TreeCopy {
  const platform::FolderHandle& source_root;
  const platform::FolderHandle& target_root;
  std::optional<platform::FileIdentity> target;  // the copy's own destination, never copied into itself
  InnerLinks links;
};

// One folder of the tree: its files and links first, then each folder in it, so that no folder's
// descriptors stay open below it and a deep tree costs no more of them than a flat one.
std::expected<void, std::string> copy_folder(const TreeCopy& how, const fs::path& from, const fs::path& to) {
  std::vector<std::string> folders;
  {
    const platform::FolderHandle source = TRY(open_folder(how.source_root, from));
    const platform::FolderHandle target = TRY(make_folder(how.target_root, to));
    auto listing = source.list();
    if (!listing) return std::unexpected(step_error_text(listing.error(), source.path()));
    for (const platform::ListedItem& entry : *listing) {
      const fs::path name = entry.name;
      switch (entry.type) {
        case ItemType::folder: {
          const platform::ItemInfo info = TRY(item_info(source, name));
          if (how.target && info.identity == *how.target) continue;
          folders.push_back(entry.name);
          break;
        }
        case ItemType::link:
          if (how.links == InnerLinks::refuse) return std::unexpected(fmt::format(kInnerLink, path_text(source.path_of(name))));
          TRY(copy_link(source, name, target, name));
          break;
        case ItemType::file:
          TRY(copy_file(source, name, target, name));
          break;
        case ItemType::special:
          return std::unexpected(fmt::format(kSpecialFile, path_text(source.path_of(name))));
        case ItemType::none:
          break;
      }
    }
  }
  for (const std::string& folder : folders) TRY(copy_folder(how, from / folder, to / folder));
  return {};
}

std::expected<void, std::string> copy_held_tree(const platform::FolderHandle& source_root, const fs::path& from,
                                                const platform::FolderHandle& to_base, const fs::path& to,
                                                InnerLinks links) {
  const platform::FolderHandle target = TRY(make_folder(to_base, to));
  auto identity = target.info({});
  TreeCopy how{source_root, target, identity ? std::optional(identity->identity) : std::nullopt, links};
  return copy_folder(how, from, {});
}

// What a tree's removal came to: its first failure and the item it failed on (below `base`), and
// the mounts it left standing, when it keeps them.
struct TreeRemoval {
  std::error_code error;
  fs::path at;
  std::vector<fs::path> kept;
};

// Whether `item` below `holder` lies on another mount than the folder that holds it, whose mount id
// is `holder_id`: a bind mount of a folder the user shares, a disk mounted there.
std::expected<bool, std::error_code> on_other_mount(const platform::FolderHandle& holder, const fs::path& item,
                                                    std::uint64_t holder_id) {
  auto id = holder.mount_id(item);
  if (!id) return std::unexpected(id.error());
  return *id != holder_id;
}

// Removes every file below the folder `root` of `base` (links included, never followed) and then
// its folders, deepest first. A world holds thousands of small files, and on a busy disk, or one
// that discards freed blocks at once, each removal waits on the file system rather than the
// processor: so the folders are emptied on several threads once there is more than one to empty.
// Each folder is reached again from `base` when its turn comes, so the descriptors open stay as
// few as the threads. No other mount is entered: a folder is looked at before it is descended
// into, a file when its removal is refused as busy (as a mount point's is). With `keep_mounts` such
// a mount stays with the folders above it, else it is the failure. The first failure is the answer.
TreeRemoval empty_and_remove_folders(const platform::FolderHandle& base, const fs::path& root, bool keep_mounts) {
  std::mutex mutex;
  TreeRemoval result;
  std::vector<fs::path> folders;
  auto fail = [&](std::error_code ec, const fs::path& at) {
    std::lock_guard lock(mutex);
    if (!result.error) result.error = ec, result.at = at;
    return false;
  };
  // A mount met: left standing, or the failure.
  auto met_mount = [&](const fs::path& at) {
    if (!keep_mounts) return fail(platform::refusal(platform::Refusal::mount), at);
    std::lock_guard lock(mutex);
    result.kept.push_back(at);
    return true;
  };
  std::vector<fs::path> start;
  start.push_back(root);
  common::for_each_parallel(std::move(start), [&] {
    return [&](const fs::path& relative, std::vector<fs::path>& below) {
      auto folder = base.folder(relative);
      if (!folder) return fail(folder.error(), relative);
      auto own = folder->mount_id({});
      if (!own) return fail(own.error(), relative);
      auto listing = folder->list();
      if (!listing) return fail(listing.error(), relative);
      const std::size_t first = below.size();
      for (const platform::ListedItem& entry : *listing) {
        const fs::path item = relative / entry.name;
        if (entry.type == ItemType::folder) {
          auto other = on_other_mount(*folder, entry.name, *own);
          if (!other) return fail(other.error(), item);
          if (!*other) below.push_back(item);
          else if (!met_mount(item)) return false;
        } else if (std::error_code ec = folder->remove(entry.name)) {
          auto other = ec == std::errc::device_or_resource_busy ? on_other_mount(*folder, entry.name, *own) : false;
          if (!other || !*other) return fail(ec, item);
          if (!met_mount(item)) return false;
        }
      }
      std::lock_guard lock(mutex);
      folders.insert(folders.end(), below.begin() + static_cast<std::ptrdiff_t>(first), below.end());
      return true;
    };
  });
  if (result.error) return result;
  std::ranges::stable_sort(folders, std::greater<>(), [](const fs::path& p) { return std::distance(p.begin(), p.end()); });
  auto holds_kept = [&](const fs::path& folder) {
    return std::ranges::any_of(result.kept, [&](const fs::path& mount) { return path_is_within(mount, folder); });
  };
  for (const fs::path& folder : folders) {
    if (holds_kept(folder)) continue;
    if (std::error_code ec = base.remove(folder)) {
      result.error = ec, result.at = folder;
      return result;
    }
  }
  return result;
}

// The item at `item` removed as `remove_tree` does; with `keep_mounts` the mounts inside (the
// item itself among them) stay, with the folders above them.
TreeRemoval remove_tree_at(const platform::FolderHandle& base, const fs::path& item, bool keep_mounts) {
  auto info = base.info(item);
  if (!info) return {info.error(), item, {}};
  if (info->type == ItemType::none) return {};
  auto holder = base.mount_id(item.parent_path());
  if (!holder) return {holder.error(), item, {}};
  auto mount_at_item = [&]() -> TreeRemoval {
    if (!keep_mounts) return {platform::refusal(platform::Refusal::mount), item, {}};
    return {{}, {}, {item}};
  };
  // A link goes by itself: what it points to may lie outside the server folder.
  if (info->type == ItemType::folder) {
    auto other = on_other_mount(base, item, *holder);
    if (!other) return {other.error(), item, {}};
    if (*other) return mount_at_item();
    TreeRemoval emptied = empty_and_remove_folders(base, item, keep_mounts);
    if (emptied.error || !emptied.kept.empty()) return emptied;
  }
  if (std::error_code ec = base.remove(item)) {
    // A file that is a mount point is refused as busy.
    if (ec == std::errc::device_or_resource_busy) {
      if (auto other = on_other_mount(base, item, *holder); other && *other) return mount_at_item();
    }
    return {ec, item, {}};
  }
  return {};
}

}  // namespace

std::expected<void, std::string> copy_tree(const platform::FolderHandle& from_base, const fs::path& from,
                                           const platform::FolderHandle& to_base, const fs::path& to, InnerLinks links) {
  const platform::ItemInfo info = TRY(item_info(from_base, from));
  if (info.type == ItemType::link) return std::unexpected(fmt::format(kLinkRefused, path_text(from_base.path_of(from))));
  return copy_held_tree(from_base, from, to_base, to, links);
}

std::expected<void, std::string> copy_tree(const platform::FolderHandle& source, const platform::FolderHandle& to_base,
                                           const fs::path& to, InnerLinks links) {
  return copy_held_tree(source, {}, to_base, to, links);
}

std::expected<bool, std::string> copy_item(const platform::FolderHandle& from_base, const fs::path& from,
                                           const platform::FolderHandle& to_base, const fs::path& to) {
  const platform::ItemInfo info = TRY(item_info(from_base, from));
  switch (info.type) {
    case ItemType::none:
      return false;
    case ItemType::folder:
      TRY(copy_held_tree(from_base, from, to_base, to, InnerLinks::copy_as_link));
      return true;
    case ItemType::link:
      TRY(copy_link(from_base, from, to_base, to));
      return true;
    case ItemType::file:
      TRY(copy_file(from_base, from, to_base, to));
      return true;
    case ItemType::special:
      break;
  }
  return std::unexpected(fmt::format(kSpecialFile, path_text(from_base.path_of(from))));
}

std::expected<void, std::string> copy_file(const platform::FolderHandle& from_base, const fs::path& from,
                                           const platform::FolderHandle& to_base, const fs::path& to) {
  return seamed_copy(
      from_base.path_of(from),
      [&]() -> std::uintmax_t {
        auto info = from_base.info(from);
        return info ? info->size : 0;
      },
      [&](std::uintmax_t limit) { return from_base.copy_file(from, to_base, to, limit); });
}

std::error_code remove_tree(const platform::FolderHandle& base, const fs::path& item) {
  return remove_tree_at(base, item, false).error;
}

std::expected<bool, std::error_code> remove_tree_keeping_mounts(const platform::FolderHandle& base, const fs::path& item) {
  TreeRemoval removal = remove_tree_at(base, item, true);
  if (removal.error) return std::unexpected(removal.error);
  return !removal.kept.empty();
}

std::expected<void, std::string> remove_item(const platform::FolderHandle& base, const fs::path& item) {
  const platform::ItemInfo info = TRY(item_info(base, item));
  if (info.type == ItemType::none) return {};
  if (std::error_code fault = file_faults::take(file_faults::Step::remove)) return failed(fault);
  // Named by the item it failed on: the mount point met deep inside, not the tree's top.
  const TreeRemoval removal = remove_tree_at(base, item, false);
  if (removal.error) return std::unexpected(step_error_text(removal.error, base.path_of(removal.at)));
  return {};
}

std::expected<void, std::string> remove_entry(const platform::FolderHandle& base, const fs::path& item) {
  const platform::ItemInfo info = TRY(item_info(base, item));
  if (info.type == ItemType::none) return {};
  if (std::error_code fault = file_faults::take(file_faults::Step::remove)) return failed(fault);
  if (std::error_code ec = base.remove(item)) return std::unexpected(step_error_text(ec, base.path_of(item)));
  return {};
}

std::expected<void, std::string> rename_item(const platform::FolderHandle& from_base, const fs::path& from,
                                             const platform::FolderHandle& to_base, const fs::path& to) {
  if (std::error_code fault = file_faults::take(file_faults::Step::rename)) return failed(fault);
  if (std::error_code ec = from_base.rename(from, to_base, to, platform::RenameMode::replace)) {
    return std::unexpected(step_error_text(ec, from_base.path_of(from)));
  }
  return {};
}

std::uint64_t item_size(const platform::FolderHandle& base, const fs::path& item) {
  auto info = base.info(item);
  if (!info) return 0;
  if (info->type == ItemType::file) return info->size;
  if (info->type != ItemType::folder) return 0;
  std::uint64_t total = 0;
  std::vector<fs::path> waiting{item};
  while (!waiting.empty()) {
    const fs::path relative = std::move(waiting.back());
    waiting.pop_back();
    auto folder = base.folder(relative);
    if (!folder) continue;
    auto listing = folder->list();
    if (!listing) continue;
    for (const platform::ListedItem& entry : *listing) {
      if (entry.type == ItemType::folder) {
        waiting.push_back(relative / entry.name);
      } else if (entry.type == ItemType::file) {
        if (auto file = folder->info(entry.name); file && file->type == ItemType::file) total += file->size;
      }
    }
  }
  return total;
}

std::expected<void, std::string> copy_file_replacing(const fs::path& from, const fs::path& to) {
  return seamed_copy(
      from,
      [&]() -> std::uintmax_t {
        std::error_code ec;
        const auto size = fs::file_size(from, ec);
        return ec ? 0 : size;
      },
      [&](std::uintmax_t limit) { return platform::copy_file_contents(from, to, platform::FollowLink::yes, limit); });
}

std::expected<void, std::string> copy_picked_file(const fs::path& from, const platform::FolderHandle& to_base,
                                                  const fs::path& to) {
  std::error_code ec;
  const fs::path source = fs::canonical(from, ec);
  if (ec) return failed(ec);
  auto holder = platform::FolderHandle::open_holding(source);
  if (!holder) return failed(holder.error());
  const fs::path name = source.filename();
  auto picked = holder->info(name);
  auto there = to_base.info(to);
  if (picked && there && picked->type == ItemType::file && there->type == ItemType::file &&
      picked->identity == there->identity) {
    return {};
  }
  return copy_file(*holder, name, to_base, to);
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
  if (!fs::is_directory(status)) return 0;
  auto folder = platform::FolderHandle::open(path);
  return folder ? item_size(*folder, {}) : 0;
}

}  // namespace storage
