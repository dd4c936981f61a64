/*
 * Opens, makes, reads and appends to items named relative to a held folder, turning error codes
 * into user-facing texts that name the item where a refusal needs it. Links are refused on the
 * way, with one exception: a server's content folders may be links, and open_linkable_folder
 * follows such a link, then keeps the result only if safe_followed_target accepts where it really
 * lies. The other content-folder functions build on that decision. Reads answer an absent item
 * with an empty optional, so callers can tell it from a failure.
 */
#include "commands/storage/beneath.h"

#include <fmt/format.h>

#include <algorithm>

#include "commands/models/stored_file.h"
#include "commands/storage/data_dir.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"
#include "platform/user_folders.h"

namespace storage {
namespace fs = std::filesystem;
namespace {

// The only names open_linkable_folder accepts; for any other it answers with the link refusal
// before looking at the disk.
constexpr std::string_view kLinkableFolders[] = {"plugins", "mods", "config"};
constexpr const char* kSpecialFile = "일반 파일이 아닌 항목(FIFO, 소켓, 장치)은 복사할 수 없습니다: {}";
constexpr const char* kOtherMount = "다른 파일 시스템이 연결된 마운트 지점이라 지우지 않았습니다: {}";
constexpr std::string_view kPropertiesName = "server.properties";

// A file standing where a folder is expected on the way also counts as missing: with "config" a
// plain file, nothing can exist at "config/a.yml".
bool missing(const std::error_code& error) {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// Folders of the system, which no server's content folder may be: a link there would have an
// install or rollback write into them.
constexpr std::string_view kSystemFolders[] = {"/bin",  "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32",
                                               "/proc", "/run",  "/sbin", "/sys", "/usr", "/var", "/opt", "/srv",
                                               "/root", "/snap", "/mnt", "/media", "/home", "/tmp"};
// Below these nothing of a server's may lie either.
constexpr std::string_view kSystemTrees[] = {"/bin", "/boot", "/etc", "/lib", "/lib32", "/lib64", "/libx32",
                                             "/proc", "/sbin", "/sys", "/usr"};

// One of the two lies inside the other (or they are the same folder).
bool nested(const fs::path& a, const fs::path& b) { return path_is_within(a, b) || path_is_within(b, a); }

// Resolves links in the part of the path that exists and keeps the rest as written, so a folder
// not made yet can still be compared. None when the path cannot be resolved.
std::optional<fs::path> real_of(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec || real.empty()) return std::nullopt;
  return real;
}

// A hidden folder on the way (".ssh", ".config", ".local"), the target itself included: where
// the user's keys, settings and the programs' own state are kept.
bool under_hidden_folder(const fs::path& target) {
  return std::ranges::any_of(target.relative_path(), [](const fs::path& part) { return part.native().starts_with('.'); });
}

// Whether a followed content folder may lead to `target` (where the folder it leads to really
// lies) for the server folder `server`: only to a folder of the user's own that nothing else of
// theirs or the system's is: under no hidden folder; not the home or a folder above it, nor one of
// the user's standard folders itself (its own sub-folders are the user's to give); nowhere at,
// above or inside a system folder, the data folder or a server's folder (this one's and every
// record's). A target that cannot be judged (the registry unreadable) is refused.
bool safe_followed_target(const fs::path& target, const FolderHandle& server) {
  // The target must already be resolved: the checks below compare path parts, and a link left in
  // it would hide the real place.
  if (target == target.root_path() || under_hidden_folder(target)) return false;
  // The two loops test opposite directions. This one refuses a system folder itself or anything
  // above it, so "/opt" fails but "/opt/games/mods" passes; the next also refuses everything below
  // a tree, so "/usr/share/mods" fails there.
  for (std::string_view folder : kSystemFolders) {
    if (path_is_within(fs::path(folder), target)) return false;
  }
  for (std::string_view tree : kSystemTrees) {
    if (path_is_within(target, fs::path(tree))) return false;
  }
  if (const auto home = platform::home_folder()) {
    // A home that is known but cannot be resolved refuses the target, as nothing can then be
    // compared with it; the data folder below is treated the same way.
    if (auto real_home = real_of(*home); !real_home || path_is_within(*real_home, target)) return false;
  }
  for (const fs::path& folder : platform::standard_user_folders()) {
    if (auto real = real_of(folder); real && *real == target) return false;
  }
  // Overlap is refused both ways: a target inside the server folder, or one that contains it,
  // would make the content folder and the server share files.
  if (auto real_server = server.real_path(); !real_server || nested(target, *real_server)) return false;
  if (auto data = app_data_dir()) {
    if (auto real_data = real_of(*data); !real_data || nested(target, *real_data)) return false;
  }
  auto servers = load_servers();
  if (!servers) return false;
  for (const ServerInstance& record : *servers) {
    if (record.path.empty()) continue;
    if (auto real = real_of(record.path); real && nested(target, *real)) return false;
  }
  return true;
}

}  // namespace

// The folder handle's own refusals are tested first and name the item; any other error gives its
// plain text without a path, so a caller that wants one adds it, as open_linkable_folder does.
std::string step_error_text(const std::error_code& error, const fs::path& item) {
  if (platform::is_refusal(error, platform::Refusal::link)) return fmt::format(kLinkRefused, path_text(item));
  if (platform::is_refusal(error, platform::Refusal::special)) return fmt::format(kSpecialFile, path_text(item));
  if (platform::is_refusal(error, platform::Refusal::mount)) return fmt::format(kOtherMount, path_text(item));
  return common::error_text(error);
}

// Makes a key for sets and maps: two names have equal keys exactly when same_name holds under the
// same rule. Folding touches ASCII letters only, so "Core.JAR" becomes "core.jar".
std::string compared_name(platform::NameCase rule, std::string_view name) {
  return rule == platform::NameCase::folded ? common::ascii_lower(name) : std::string(name);
}

bool same_name(platform::NameCase rule, std::string_view a, std::string_view b) {
  return rule == platform::NameCase::folded ? common::ascii_iequals(a, b) : a == b;
}

std::expected<FolderHandle, std::string> hold_folder(const fs::path& folder) {
  auto held = FolderHandle::open(folder);
  if (!held) return std::unexpected(common::error_text(held.error()));
  return std::move(*held);
}

// Missing parents are made too, and a folder already there is no error; a file at the name fails.
std::expected<FolderHandle, std::string> hold_new_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  return hold_folder(folder);
}

// Three answers: the held folder, none when nothing is there, or an error text, for instance when
// access is denied.
std::expected<std::optional<FolderHandle>, std::string> hold_folder_if_present(const fs::path& folder) {
  auto held = FolderHandle::open(folder);
  if (held) return std::optional<FolderHandle>(std::move(*held));
  if (missing(held.error())) return std::nullopt;
  return std::unexpected(common::error_text(held.error()));
}

// Every failure becomes none here, so a caller cannot tell an absent folder from one that could
// not be opened.
std::optional<fs::path> real_folder(const fs::path& folder) {
  auto held = hold_folder_if_present(folder);
  if (!held || !*held) return std::nullopt;
  auto real = (*held)->real_path();
  if (!real) return std::nullopt;
  return std::move(*real);
}

std::expected<FolderHandle, std::string> open_folder(const FolderHandle& base, const fs::path& relative) {
  auto folder = base.folder(relative);
  if (!folder) return std::unexpected(step_error_text(folder.error(), base.path_of(relative)));
  return std::move(*folder);
}

// The folder is opened again by name after it is made, so the handle comes from the same
// link-refusing open as any other.
std::expected<FolderHandle, std::string> make_folder(const FolderHandle& base, const fs::path& relative) {
  if (std::error_code ec = base.make_folders(relative)) return std::unexpected(step_error_text(ec, base.path_of(relative)));
  return open_folder(base, relative);
}

// An absent item is a success with the type none, not an error; callers must test the type.
std::expected<platform::ItemInfo, std::string> item_info(const FolderHandle& base, const fs::path& relative) {
  auto info = base.info(relative);
  if (!info) return std::unexpected(step_error_text(info.error(), base.path_of(relative)));
  return *info;
}

bool is_linkable_folder(std::string_view name) { return std::ranges::find(kLinkableFolders, name) != std::end(kLinkableFolders); }

// Looks at the item first, because the type decides how it is opened: a real folder by the strict
// open, a link by the following one, which is then judged. Absent gives an empty optional, while a
// link whose target cannot be opened gives an error.
std::expected<std::optional<FolderHandle>, std::string> open_linkable_folder(const FolderHandle& server,
                                                                            std::string_view name) {
  if (!is_linkable_folder(name)) return std::unexpected(fmt::format(kLinkRefused, path_text(server.path_of(name))));
  const platform::ItemInfo info = TRY(item_info(server, name));
  if (info.type == platform::ItemType::none) return std::nullopt;
  auto folder = info.type == platform::ItemType::link ? server.folder_following(name) : server.folder(name);
  if (!folder) {
    return std::unexpected(fmt::format("{}: {}", path_text(server.path_of(name)), common::error_text(folder.error())));
  }
  if (info.type == platform::ItemType::link) {
    // The opened folder itself is asked where it lies, instead of resolving the name a second
    // time, so the place judged is that of the handle returned.
    auto target = folder->real_path();
    if (!target || !safe_followed_target(*target, server)) {
      return std::unexpected(fmt::format(kLinkRefused, path_text(server.path_of(name))));
    }
  }
  return std::optional<FolderHandle>(std::move(*folder));
}

std::expected<FolderHandle, std::string> make_linkable_folder(const FolderHandle& server, std::string_view name) {
  // Only an absent folder reaches the making below; a refused or broken link has already returned
  // its error, so nothing is made in its place.
  if (auto folder = TRY(open_linkable_folder(server, name))) return std::move(*folder);
  return make_folder(server, name);
}

std::expected<void, std::string> ensure_linkable_folder(const FolderHandle& server, std::string_view name) {
  const platform::ItemInfo info = TRY(item_info(server, name));
  // A link is left alone and answered as success without being followed or judged; a refusal shows
  // up only when the folder is opened.
  if (info.type == platform::ItemType::link) return {};
  TRY(make_linkable_folder(server, name));
  return {};
}

std::vector<std::string> unfollowed_links(const FolderHandle& server) {
  std::vector<std::string> names;
  for (std::string_view name : kLinkableFolders) {
    auto info = server.info(name);
    if (!info || info->type != platform::ItemType::link) continue;
    // Tests for an error alone, so a link is listed whether its target was refused or could not be
    // opened.
    if (!open_linkable_folder(server, name)) names.emplace_back(name);
  }
  return names;
}

std::string unfollowed_links_notice(std::span<const std::string> names) {
  return fmt::format("링크는 따라가지 않습니다: {}. 링크를 지우고 실제 폴더로 바꾸면 사용할 수 있습니다.",
                     common::join_texts(names, ", "));
}

// An empty file gives an empty string, an absent one an empty optional. The limit goes to the read
// and also into the error text.
std::expected<std::optional<std::string>, std::string> read_managed_file(const FolderHandle& base, const fs::path& relative,
                                                                        std::uint64_t limit) {
  auto bytes = base.read(relative, limit);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  if (missing(bytes.error())) return std::nullopt;
  return std::unexpected(stored_file::read_error_text(bytes.error(), base.path_of(relative), limit));
}

std::expected<std::optional<platform::OpenFile>, std::string> open_managed_file(const FolderHandle& base,
                                                                              const fs::path& relative) {
  auto file = base.open_file(relative);
  if (file) return std::optional<platform::OpenFile>(std::move(*file));
  if (missing(file.error())) return std::nullopt;
  // Opening reads no contents, so no limit applies; the 0 is passed only to the error text.
  return std::unexpected(stored_file::read_error_text(file.error(), base.path_of(relative), 0));
}

std::expected<void, std::string> append_managed_file(const FolderHandle& base, const fs::path& relative,
                                                     std::string_view bytes) {
  if (std::error_code ec = base.append(relative, bytes)) {
    // Handled before step_error_text, whose wording for such items speaks of copying rather than
    // writing.
    if (platform::is_refusal(ec, platform::Refusal::special)) {
      return std::unexpected(fmt::format("일반 파일이 아닌 항목(FIFO, 소켓, 장치)은 쓸 수 없습니다: {}", path_text(base.path_of(relative))));
    }
    return std::unexpected(step_error_text(ec, base.path_of(relative)));
  }
  return {};
}

// Gives the raw bytes, neither parsed nor decoded, up to kPropertiesReadLimit.
std::expected<std::optional<std::string>, std::string> read_properties_bytes(const FolderHandle& server) {
  return read_managed_file(server, kPropertiesName, kPropertiesReadLimit);
}

}  // namespace storage
