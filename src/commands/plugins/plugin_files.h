#pragma once

// The `plugins` folder of a server: its backup copy before each change, the removal of older
// copies of the program's own map plugin, the check that refuses changes while the server runs,
// and the description of one plugin file. Every step is taken below the held server folder
// (beneath.h); a `plugins` kept elsewhere is reached only through `open_linkable_folder`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commands/models/reply_records.h"
#include "platform/folder_handle.h"

struct AppState;

namespace plugins {

// The server folder's `plugins` folder, made when missing.
std::expected<platform::FolderHandle, std::string> make_plugins_folder(const platform::FolderHandle& server);

// Copies the `plugins` folder to backups/plugins/{timestamp_text} in the server folder; a
// missing `plugins` folder copies nothing. A `plugins` kept elsewhere through a link is not
// copied whole: only the entries named in `changed` that stand in it are. A failure answers the
// file system's text alone.
std::expected<void, std::string> backup_plugins_folder(const platform::FolderHandle& server,
                                                       std::span<const std::string> changed);

// The entries of `plugins` whose extension is exactly "jar" and whose ASCII-lower-cased name
// contains "quellorinmap" (a name that is not UTF-8 is passed over), in listing order.
std::expected<std::vector<std::string>, std::string> old_map_plugin_jars(const platform::FolderHandle& plugins);

// Deletes one entry of `plugins` as a file: a folder of that name fails ("Is a directory") as it
// would on Windows; a link goes as the link. Nothing there is a success.
std::expected<void, std::string> remove_plugin_entry(const platform::FolderHandle& plugins, const std::string& name);

// `name` (the file name with every trailing lower-case ".jar" removed), `fileName`, `path` and
// `sizeBytes` of a plugin file.
PluginFileInfo plugin_file_info(const std::filesystem::path& file, std::uint64_t size);

// Puts `file_name` in `plugins` in place whole: `fill` writes the temporary sibling (named below
// `plugins`) whose name does not end in ".jar" (so no server or detection takes it half-written),
// which is renamed over the target; on failure the temporary file is removed and the old file
// stays. Answers the new file's size (read after the rename), or the file system's text alone.
std::expected<std::uint64_t, std::string> replace_plugin_file(
    const platform::FolderHandle& plugins, std::string_view file_name,
    const std::function<std::expected<void, std::string>(const std::filesystem::path& temporary)>& fill);
// A fill for it: `bytes` as the new file `name` below `plugins`, flushed to the disk.
std::expected<void, std::string> write_new_file(const platform::FolderHandle& plugins,
                                                const std::filesystem::path& name, std::string_view bytes);

// The plugin files of a server's `plugins` folder (made when missing), in listing order: every
// entry whose extension is "jar" in any letter case; anything but a file (a folder, a link) is
// listed with size 0.
std::expected<std::vector<PluginFileInfo>, std::string> list_plugins(std::string_view server_id);

// Deletes one plugin file after a backup of the folder; true also when the file is missing.
std::expected<bool, std::string> remove_plugin(AppState& state, std::string_view server_id, std::string_view file_name);

// Writes uploaded bytes (a JAR the inspection accepts) as a plugin file, replacing one of that name.
std::expected<PluginFileInfo, std::string> add_plugin_file(AppState& state, std::string_view server_id,
                                                           std::string_view file_name,
                                                           std::span<const std::uint8_t> bytes);

// Copies a JAR from the user's PC into the `plugins` folder under its own name.
std::expected<PluginFileInfo, std::string> add_plugin_from_path(AppState& state, std::string_view server_id,
                                                                std::string_view jar_path);

}  // namespace plugins
