#pragma once

// Which items at the top of a server folder are the server's: the program's own, the markers, the
// worlds of its level and what the server software writes beside them. Everything else there is
// the user's, which a creation never adopts as a server's and a full deletion leaves where it is.

#include <string>
#include <string_view>

namespace platform {
class FolderHandle;
}

namespace storage {

// The level name the folder's server.properties gives, as its server reads it; "world" when none
// is set, the file cannot be read, or the value is no single folder name.
std::string level_name_of(const platform::FolderHandle& server);

// The name (one component at the folder's top, compared with ASCII case ignored) is a file or a
// folder that a server, its software or the program keeps there; `level` is the folder's level
// name, whose world, nether and end are the server's.
bool is_server_item(std::string_view name, std::string_view level);

}  // namespace storage
