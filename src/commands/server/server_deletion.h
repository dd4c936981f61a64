#pragma once

// Removing a server from the list, optionally with its whole folder. A server folder can lie
// anywhere the user chose, so the full deletion is guarded: a real directory that looks like a
// Minecraft server, not a folder that holds the data folder or a home, and not shared with another
// record. The folder goes before the record, so a failed deletion leaves the server listed.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

struct AppState;

namespace server {

// True as soon as an entry of one of the names exists in the folder, tested in list order.
bool folder_has_any(const std::filesystem::path& folder, std::span<const std::string_view> names);

std::string folder_delete_error_text(const std::error_code& error);

// Refused while the server runs; the running-process table stays locked until the removal ends,
// so no start can slip in meanwhile.
std::expected<void, std::string> delete_server(AppState& state, std::string_view id, bool delete_files);

// Everything of `delete_server` after its running check, for a caller that holds the table's lock.
std::expected<void, std::string> delete_stopped_server(std::string_view id, bool delete_files);

}  // namespace server
