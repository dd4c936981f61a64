#pragma once

// The atomic replacement of a file: the JSON stores (servers.json, the schedule store, the market
// lock files), the launch files of a server, the Paper settings files.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/folder_handle.h"

namespace storage {

// The step of the replacement that failed; each store has its own text per step.
enum class ReplaceStep {
  CreateTemporary,    // creating (or truncating) the temporary copy
  WriteTemporary,     // writing and flushing the temporary copy (and giving it its permissions)
  RemoveOldPrevious,  // deleting a previous copy left over from an interrupted write
  KeepPrevious,       // making the previous copy of the current file
  MoveIntoPlace,      // renaming the temporary copy over the target
  RemovePrevious,     // deleting the previous copy after the new file is in place
};

struct ReplaceFailure {
  ReplaceStep step;
  std::error_code error;
};

// The two siblings a replacement uses beside its target.
struct ReplaceSiblings {
  std::filesystem::path temporary;
  std::filesystem::path previous;
};

// The companions of a JSON store: its extension "json" becomes "json.tmp" and "json.previous".
std::filesystem::path temporary_copy_path(const std::filesystem::path& target);
std::filesystem::path previous_copy_path(const std::filesystem::path& target);
ReplaceSiblings json_store_siblings(const std::filesystem::path& target);

// Hidden companions named after the whole file name: "{prefix}{name}{temporary_suffix}" and
// "{prefix}{name}{previous_suffix}" in the target's folder (".start.sh.quellorin.tmp").
ReplaceSiblings named_siblings(const std::filesystem::path& target, std::string_view prefix,
                               std::string_view temporary_suffix, std::string_view previous_suffix);

struct ReplaceOptions {
  // A previous copy left over while there is no target is kept by default (a reader may fall back
  // to it); with this set it is deleted once the new file is in place (failure: RemovePrevious).
  bool remove_previous_without_target = false;
  // The permissions the new file gets (a launcher script stays executable); unset: as created.
  std::optional<std::filesystem::perms> permissions;
};

// Replaces `target` with `bytes` so that a crash at any moment leaves the target holding either
// the old or the new contents, never missing or truncated:
//  1. the bytes go into the temporary copy, flushed to the disk (and given their permissions);
//  2. a leftover previous copy is deleted, and the current file (when there is one) gets a previous
//     copy (a hard link, or a copy where links are not possible);
//  3. the temporary copy is renamed over the target in one step, and the folder is flushed;
//  4. the previous copy is deleted (with no target before: only under remove_previous_without_target).
// What a failure leaves: at 1 the target unchanged, the temporary copy perhaps partly written; at 2
// the target unchanged, the temporary copy holding the new contents (a failed copy is removed); at 3
// the target unchanged, the temporary copy holding the new contents, the previous copy removed again;
// at 4 the new contents in place and the previous copy holding the old ones. After a success only
// the target is left.
std::expected<void, ReplaceFailure> replace_store_atomically(const std::filesystem::path& target,
                                                            std::string_view bytes,
                                                            const ReplaceSiblings& siblings,
                                                            const ReplaceOptions& options = {});

// The same below a held folder: the target and its siblings are named below it (no link
// followed on the way, the siblings beside the target), so the steps never leave it.
std::expected<void, ReplaceFailure> replace_file_atomically(const platform::FolderHandle& folder,
                                                            const std::filesystem::path& target,
                                                            std::string_view bytes,
                                                            const ReplaceSiblings& siblings,
                                                            const ReplaceOptions& options = {});

// The same with the JSON store's siblings.
std::expected<void, ReplaceFailure> replace_store_atomically(const std::filesystem::path& target,
                                                            std::string_view bytes);

// The hidden siblings of a file the program writes in a server folder: ".{name}.quellorin.tmp"
// and ".{name}.quellorin.previous".
ReplaceSiblings server_file_siblings(const std::filesystem::path& target);

// A file of a server folder (its settings, scripts, "core.json", "server.properties", "eula.txt")
// replaced with its server-file siblings. A link standing at the name, or at a sibling's, is
// replaced or removed, never written through, so a folder the program did not make cannot have it
// overwrite a file elsewhere; a folder at the name is not replaced (failure "Is a directory (os
// error 21)"). The file is named below the held server folder (a link on the way refused, its text
// naming the file: beneath.h).
std::expected<void, std::string> replace_server_file(const platform::FolderHandle& folder,
                                                     const std::filesystem::path& target, std::string_view bytes,
                                                     const ReplaceOptions& options = {});

}  // namespace storage
