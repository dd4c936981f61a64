#pragma once

// Which items at the top of a server folder are the server's: the program's own, the markers, the
// worlds of its level, what the server software writes beside them, and what an adoption recorded
// as the server's. Everything else there is the user's, which a creation never adopts as a
// server's and a full deletion leaves where it is.
//
// Names are compared as the folder's own file system compares them: on a disk that tells letter
// cases apart, "Backups" beside a server is the user's. The generic names a user's folder holds as
// well ("logs", "config", "cache" …) are the server's only by what they hold: every entry at any
// depth must be one that a server writes there.

#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_handle.h"

namespace storage {

// The level name the folder's server.properties gives, as its server reads it; "world" when none
// is set, the file cannot be read, or the value is no single folder name.
std::string level_name_of(const platform::FolderHandle& server);

// The judge of one held folder's top-level items. What it rests on is read once, without writing
// into the folder: the folder's case rule, its level name and its adoption record. A record that
// cannot be read counts as none: the table alone then judges, which takes less.
class ServerItems {
 public:
  explicit ServerItems(const platform::FolderHandle& folder);

  // The item `name` (one component at the folder's top) is a file or folder that a server, its
  // software or the program keeps there; a generic one only when all it holds is the server's.
  bool is_server_item(std::string_view name) const;
  // The level name read at the start (level_name_of).
  const std::string& level() const { return level_; }

 private:
  bool recorded(std::string_view name) const;

  const platform::FolderHandle& folder_;
  platform::NameCase rule_;
  std::string level_;
  std::vector<std::string> recorded_;  // the names an adoption recorded as the server's
};

}  // namespace storage
