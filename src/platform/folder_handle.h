#pragma once

// A folder held open by its descriptor, and every step inside it taken relative to that
// descriptor: an item is named by its path below the folder (plain names only: no root, no "."
// or ".."), and no step follows a link, neither on the way to the item nor at the item itself, so
// nothing a folder holds can lead a step outside it. A link standing as the item is the item:
// it is renamed, removed or copied as the link it is. The one way through a link is
// `folder_following`, for a child folder a caller lets the user keep elsewhere.
//
// Where the kernel lacks a resolution that stays beneath a descriptor and follows no link, each
// component is opened in turn without following it, to the same effect.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_swap.h"

namespace platform {

// Why a step was refused although the system would have taken it: a link met on the way or
// standing as an item that must be a file or folder, an item that is no regular file (a FIFO,
// socket or device, which could block a read or answer without end), a file larger than the
// read allows, or another mount met inside a tree being removed (a folder the user shares with a
// bind mount is never emptied). In `refusal_category()`.
enum class Refusal { link = 1, special = 2, too_large = 3, mount = 4 };
const std::error_category& refusal_category();
std::error_code refusal(Refusal kind);
bool is_refusal(const std::error_code& error, Refusal kind);

enum class ItemType { none, file, folder, link, special };

// How the file system that holds a folder compares the names in it.
enum class NameCase {
  exact,   // letter case tells names apart (ext4, XFS, Btrfs, tmpfs)
  folded,  // letter case is ignored (FAT, exFAT, SMB shares, a folder with the casefold flag)
};

// What stands at a name, the name's own entry (a link is not followed).
struct ItemInfo {
  ItemType type = ItemType::none;
  std::uint64_t size = 0;
  FileIdentity identity;
  std::int64_t modified_ns = 0;  // since the epoch
  std::optional<std::int64_t> born_ns;  // where the file system records it
  unsigned mode = 0;                    // permission bits
};

struct ListedItem {
  std::string name;
  ItemType type = ItemType::none;
};

enum class RenameMode {
  replace,     // what stands at the target (a file, a link, an empty folder) goes
  no_replace,  // anything at the target fails the rename with "File exists"
  exchange,    // both must exist; they swap names in one step
};

// A regular file opened beneath a held folder to be read with the reader's own bounds: no link was
// followed, the open did not block, and what was opened was checked to be a regular file. The
// native handle stays inside, so callers read it only through these steps.
class OpenFile {
 public:
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  // Up to `size` bytes from the file's own position; 0 at its end.
  [[nodiscard]] std::expected<std::size_t, std::error_code> read(char* buffer, std::size_t size);
  // Up to `size` bytes at `offset`: the position is neither used nor moved, so threads may share
  // the file.
  [[nodiscard]] std::expected<std::size_t, std::error_code> read_at(std::uint64_t offset, char* buffer,
                                                                   std::size_t size) const;
  // All `size` bytes at `offset`; false when the file ends first or a read fails.
  [[nodiscard]] bool read_exact_at(std::uint64_t offset, char* buffer, std::size_t size) const;
  // Moves the position.
  [[nodiscard]] std::error_code seek(std::uint64_t offset);
  // What the file is now: its size, times and identity.
  [[nodiscard]] std::expected<ItemInfo, std::error_code> info() const;
  // The file's identity as it was opened.
  const FileIdentity& identity() const { return identity_; }

 private:
  friend class FolderHandle;
  OpenFile(std::intptr_t handle, FileIdentity identity) : handle_(handle), identity_(identity) {}
  std::intptr_t handle_ = -1;
  FileIdentity identity_;
};

// A new regular file made beneath a held folder and held open to be written piece by piece (a
// download's temporary file). The native handle stays inside.
class NewFile {
 public:
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  // Closes the file if `close` did not.
  ~NewFile();

  // All of `bytes` at the file's end so far (a write a signal interrupted goes on).
  [[nodiscard]] std::error_code write(std::string_view bytes);
  // Starts writing [offset, offset + length) to the disk without waiting for it, so that the last
  // sync has little left; only a hint.
  void start_writeback(std::uint64_t offset, std::uint64_t length);
  // Flushes the file's bytes to the disk.
  [[nodiscard]] std::error_code sync();
  // Closes the file, with what the close reports.
  [[nodiscard]] std::error_code close();

 private:
  friend class FolderHandle;
  explicit NewFile(std::intptr_t handle) : handle_(handle) {}
  int fd() const { return static_cast<int>(handle_); }
  std::intptr_t handle_ = -1;
};

class FolderHandle {
 public:
  // The folder at `path`; a link standing at `path` itself is followed (a server's record may
  // name the folder through a link).
  [[nodiscard]] static std::expected<FolderHandle, std::error_code> open(const std::filesystem::path& path);
  // The folder that holds `path`, reached as the path says, for steps on its last name.
  [[nodiscard]] static std::expected<FolderHandle, std::error_code> open_holding(const std::filesystem::path& path);

  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle();

  // The path the folder was opened by, and an item's below it, for texts.
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path path_of(const std::filesystem::path& relative) const;

  // The folder at `relative` (empty: this one again). A link anywhere on it is refused.
  [[nodiscard]] std::expected<FolderHandle, std::error_code> folder(const std::filesystem::path& relative) const;
  // The child folder `name` (one component), a link standing there followed wherever it leads.
  [[nodiscard]] std::expected<FolderHandle, std::error_code> folder_following(std::string_view name) const;

  // What stands at `relative` (empty: this folder); type `none` when nothing does, also when a
  // file stands on the way. A link on the way is refused.
  [[nodiscard]] std::expected<ItemInfo, std::error_code> info(const std::filesystem::path& relative) const;
  // The folder's entries with their own types, in listing order.
  [[nodiscard]] std::expected<std::vector<ListedItem>, std::error_code> list() const;

  // The regular file at `relative` opened to be read (OpenFile); a link, FIFO, socket or device
  // there is refused before anything could block.
  [[nodiscard]] std::expected<OpenFile, std::error_code> open_file(const std::filesystem::path& relative) const;
  // The bytes of the regular file at `relative`, opened without blocking, refused before any
  // byte is read when larger than `limit` (and when it grows past it while read).
  [[nodiscard]] std::expected<std::string, std::error_code> read(const std::filesystem::path& relative, std::uint64_t limit) const;

  // A new file at `relative` (nothing may stand there, a link neither) with `bytes`, flushed to
  // the disk; `created` tells whether the file came to be before a failure.
  [[nodiscard]] std::error_code create(const std::filesystem::path& relative, std::string_view bytes, bool& created,
                         unsigned mode = 0666) const;
  // The same, the file held open to be written (NewFile).
  [[nodiscard]] std::expected<NewFile, std::error_code> create_file(const std::filesystem::path& relative, unsigned mode = 0666) const;
  // `bytes` added in one write at the end of the regular file at `relative`, which is made when
  // missing: a link there is refused, and a FIFO or device is refused without waiting on it.
  [[nodiscard]] std::error_code append(const std::filesystem::path& relative, std::string_view bytes) const;
  // The folder at `relative` with its missing parents; one already there is no error.
  [[nodiscard]] std::error_code make_folders(const std::filesystem::path& relative) const;
  [[nodiscard]] std::error_code make_link(const std::filesystem::path& relative, const std::filesystem::path& target) const;
  [[nodiscard]] std::expected<std::filesystem::path, std::error_code> read_link(const std::filesystem::path& relative) const;
  // A second name for the item at `from` (a link: the link itself).
  [[nodiscard]] std::error_code hard_link(const std::filesystem::path& from, const FolderHandle& to_folder,
                            const std::filesystem::path& to) const;
  [[nodiscard]] std::error_code set_mode(const std::filesystem::path& relative, unsigned mode) const;

  // `from` below this folder to `to` below `to_folder` (on one file system). Where the file
  // system cannot rename in one step with the mode's check, the check is made first, and an
  // exchange is made of three renames through `from`'s name with ".exchange" added.
  [[nodiscard]] std::error_code rename(const std::filesystem::path& from, const FolderHandle& to_folder,
                         const std::filesystem::path& to, RenameMode mode) const;
  // A file, a link (itself) or an empty folder.
  [[nodiscard]] std::error_code remove(const std::filesystem::path& relative) const;

  // The regular file at `from` copied to `to` below `to_folder` with its permission bits and
  // times: a file there is truncated, a link there replaced, never written through. `limit` stops
  // the copy after that many bytes, as a full disk would.
  [[nodiscard]] std::error_code copy_file(const std::filesystem::path& from, const FolderHandle& to_folder,
                            const std::filesystem::path& to,
                            std::uint64_t limit = static_cast<std::uint64_t>(-1)) const;

  // Where the held folder lies now, every link it was reached through resolved.
  [[nodiscard]] std::expected<std::filesystem::path, std::error_code> real_path() const;

  // How names in this folder are compared, found without writing into it: by the kind of the file
  // system that holds it and by the folder's own casefold flag; `exact` when neither tells.
  [[nodiscard]] NameCase name_case() const;
  // The id of the mount that holds the item at `relative` (its own entry, a link not followed;
  // empty: this folder). An item whose id is not its folder's is the root of another mount: a bind
  // mount, or another file system mounted there.
  [[nodiscard]] std::expected<std::uint64_t, std::error_code> mount_id(const std::filesystem::path& relative) const;

  // Flushes the folder's entries, or the whole file system that holds it, to the disk.
  [[nodiscard]] std::error_code sync() const;
  [[nodiscard]] std::error_code sync_file_system() const;

 private:
  FolderHandle(std::intptr_t handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  int dir_fd() const { return static_cast<int>(handle_); }
  std::intptr_t handle_ = -1;
  std::filesystem::path path_;
};

// Steps resolve each component in turn even where the kernel could resolve the whole path
// beneath the folder (for tests of that form); false again gives the kernel's resolution.
void walk_components(bool on);

// Mount ids are read with statx (true, the default) or, as on kernels before 5.8, from the
// descriptor's /proc/self/fdinfo entry (false, for tests of that form).
void mount_ids_from_statx(bool on);

}  // namespace platform
