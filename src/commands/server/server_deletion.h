#pragma once

// Removing a server from the list, optionally with its files. A server folder can lie anywhere
// the user chose, so the full deletion is guarded: a real directory that holds the program's own
// files, not a folder that holds the data folder or a home, and not shared with another record;
// and it takes only what is the server's (storage/server_items.h), leaving the user's other files
// where they are and entering no other mount (the folder goes too when nothing else is left). The
// files go before the record, so a failed deletion leaves the server listed.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

struct AppState;
namespace platform {
class FolderHandle;
}

namespace server {

// The record's folder was a link: the link went, and where it led was left as it stands.
struct LinkKept {
  std::string target;          // where the link led, every link on the way resolved
  bool folder_exists = false;  // a folder stands there
};

// What a full deletion left in the server's folder: items that are not the server's (another
// mount counts among them); or, for a folder named through a link, where the link led.
struct FilesKept {
  std::size_t count = 0;
  std::string folder;  // the folder that still holds them; empty when none stayed
  std::optional<LinkKept> link;
};

// True as soon as an entry of one of the names exists in the folder (a link as itself), tested in
// list order.
bool folder_has_any(const platform::FolderHandle& folder, std::span<const std::string_view> names);

std::string folder_delete_error_text(const std::error_code& error);

// Refused while the server runs; the running-process table stays locked until the removal ends,
// so no start can slip in meanwhile.
std::expected<FilesKept, std::string> delete_server(AppState& state, std::string_view id, bool delete_files);

// Everything of `delete_server` after its running check, for a caller that holds the table's lock.
std::expected<FilesKept, std::string> delete_stopped_server(std::string_view id, bool delete_files);

}  // namespace server
