#pragma once

// The layer through which the program acts in a server folder: the folder is held open
// (platform/folder_handle.h) and every open, creation, rename, exchange, removal and listing of
// the program's own items is taken below it, with no link followed. So nothing a folder holds (a
// link, a FIFO, a planted record), whoever made it, can have the program move, write, remove,
// read or copy anything outside it.
//
// Exactly three top-level folders may be links that a user made to keep them elsewhere, and are
// followed to a folder of the user's own (below): "plugins" and "mods" by the installs, rollbacks
// and listings of their content, and "config" by Paper's files. Every other link met on a path is
// refused with a text that names the item; a link standing as an item itself is renamed, removed
// or copied as the link.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commands/models/stored_file.h"
#include "platform/folder_handle.h"

namespace storage {

using platform::FolderHandle;

inline constexpr std::string_view kLinkRefused = "링크는 따라가지 않습니다: {}";

// The bounds of the managed reads (stored_file.h): "server.properties" and a journal 1 MiB, the
// program's records and lock files `stored_file::kRecordReadLimit` (16 MiB); Paper's YAML files
// are held to `yaml::kMaxTextBytes`.
inline constexpr std::uint64_t kPropertiesReadLimit = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kJournalReadLimit = std::uint64_t{1} << 20;

// The text of a step on `item` that failed: "링크는 따라가지 않습니다: {item}" for a link met,
// the copy's text for a FIFO, socket or device, "다른 파일 시스템이 연결된 마운트 지점이라 지우지
// 않았습니다: {item}" for another mount a removal met, else the system's text.
std::string step_error_text(const std::error_code& error, const std::filesystem::path& item);

// A name as a folder of `rule` compares it: itself where letter case tells names apart, in ASCII
// lower case where it is ignored. The program's names are lower-case ASCII; a disk that folds more
// than ASCII (the casefold flag's Unicode folding) is met on the safe side, as another name.
std::string compared_name(platform::NameCase rule, std::string_view name);
// Two names are one in a folder of `rule`.
bool same_name(platform::NameCase rule, std::string_view a, std::string_view b);

// The folder at `folder` held for one command's steps (a link at the path itself is followed: a
// record may name its folder so).
std::expected<FolderHandle, std::string> hold_folder(const std::filesystem::path& folder);
// The folder at `folder` made with its missing parents where it is not there (a new server's
// folder, in the data folder or where the user chose it), then held.
std::expected<FolderHandle, std::string> hold_new_folder(const std::filesystem::path& folder);
// The same, with none for a folder that is not there.
std::expected<std::optional<FolderHandle>, std::string> hold_folder_if_present(const std::filesystem::path& folder);
// Where the folder at `folder` really lies, through a link at the path; nothing when it is not
// there or cannot be held.
std::optional<std::filesystem::path> real_folder(const std::filesystem::path& folder);

// The folder at `relative` below `base`; made with its missing parents by `make_folder`. A link on
// the way is refused.
std::expected<FolderHandle, std::string> open_folder(const FolderHandle& base, const std::filesystem::path& relative);
std::expected<FolderHandle, std::string> make_folder(const FolderHandle& base, const std::filesystem::path& relative);

// What stands at `relative` below `base` (type `none`: nothing), a link not followed.
std::expected<platform::ItemInfo, std::string> item_info(const FolderHandle& base, const std::filesystem::path& relative);

// "plugins", "mods" and "config", the top-level folders that may be links and are followed: only to
// a folder of the user's own, one under no hidden folder that is neither the home nor a folder above
// it, nor one of the user's standard folders itself (Desktop, Documents … by the desktop's names),
// nor at, above or inside a system folder, the data folder or a server's folder (this one's and
// every record's); any other target is refused as a link.
bool is_linkable_folder(std::string_view name);
// One of them, through its link where it is one; nothing when nothing stands there. Anything but
// a folder (a file, a dangling link) fails with the system's text naming it.
std::expected<std::optional<FolderHandle>, std::string> open_linkable_folder(const FolderHandle& server,
                                                                            std::string_view name);
// The same, made when missing.
std::expected<FolderHandle, std::string> make_linkable_folder(const FolderHandle& server, std::string_view name);
// The same for the folders a server is given at its creation, where a link that is not followed
// stays as it is (an adopted folder's): every later step refuses it.
std::expected<void, std::string> ensure_linkable_folder(const FolderHandle& server, std::string_view name);
// The linkable folders of `server` that are links not followed, in the order "plugins", "mods",
// "config"; and what the creation tells of them: "링크는 따라가지 않습니다: mods. 링크를 지우고 실제
// 폴더로 바꾸면 사용할 수 있습니다.".
std::vector<std::string> unfollowed_links(const FolderHandle& server);
std::string unfollowed_links_notice(std::span<const std::string> names);

// The managed read of the file at `relative` below `base` (stored_file.h's rules and texts);
// nothing when no file is there.
std::expected<std::optional<std::string>, std::string> read_managed_file(const FolderHandle& base,
                                                                        const std::filesystem::path& relative,
                                                                        std::uint64_t limit);

// The regular file at `relative` below `base` opened for a streaming read (the log tail, the log
// diagnosis, the console log, the player lists), each reader holding its own bounds; nothing when
// no file is there. A link, FIFO, socket or device is refused with the managed read's texts, naming
// the file.
std::expected<std::optional<platform::OpenFile>, std::string> open_managed_file(const FolderHandle& base,
                                                                              const std::filesystem::path& relative);

// `bytes` added in one write at the end of the file at `relative` below `base`, made when missing;
// a link there or on the way is refused, and so is a FIFO, socket or device, without waiting.
std::expected<void, std::string> append_managed_file(const FolderHandle& base, const std::filesystem::path& relative,
                                                     std::string_view bytes);

// The bytes of the server folder's "server.properties" through the managed read (1 MiB), for
// every reader of the file; nothing when there is none.
std::expected<std::optional<std::string>, std::string> read_properties_bytes(const FolderHandle& server);

}  // namespace storage
