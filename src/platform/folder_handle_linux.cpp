/*
 * Carries out file and folder steps relative to open directory descriptors. A path is first split
 * into plain names; a step then either opens the whole path beneath the folder, or opens the
 * item's parent and acts on the last name there. Resolution goes through openat2 until the kernel
 * turns it down, after which a process-wide switch sends later calls to a walk that opens one
 * component at a time. Low-level helpers report through errno, and ELOOP becomes a link refusal on
 * the way up. Reading, opening and copying share one routine that checks a file both before and
 * after its open.
 */
#include "platform/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>

#include "platform/posix_fd.h"

namespace platform {
namespace fs = std::filesystem;
namespace {

// Reads errno, so it has to come before any other call that may change it, a close included.
std::error_code last_error() { return {errno, std::generic_category()}; }
std::error_code error_of(int code) { return {code, std::generic_category()}; }

// A category of its own keeps a refusal apart from an errno with the same number: link is 1 here
// and EPERM is 1 on Linux, yet the two codes never compare equal.
class RefusalCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "refused"; }
  std::string message(int value) const override {
    switch (static_cast<Refusal>(value)) {
      case Refusal::link:
        return "a link";
      case Refusal::special:
        return "not a regular file";
      case Refusal::too_large:
        return "too large";
      case Refusal::mount:
        return "another mount";
    }
    return "refused";
  }
};

// 1: openat2 resolves beneath the folder; 0: each component is opened in turn.
std::atomic<int> kernel_resolution{1};
// Kept apart from kernel_resolution, so that switching the forced walk off does not bring openat2
// back on a kernel that has already turned it down.
std::atomic<bool> forced_walk{false};

bool use_openat2() { return !forced_walk.load() && kernel_resolution.load() == 1; }

std::atomic<bool> statx_mount_ids{true};

// A path's components as given: plain names only.
std::expected<std::vector<std::string>, std::error_code> components_of(const fs::path& relative) {
  std::vector<std::string> parts;
  // An absolute path would make the *at calls ignore the held folder.
  if (relative.has_root_path()) return std::unexpected(error_of(EINVAL));
  for (const fs::path& part : relative) {
    std::string name = part.native();
    if (name.empty()) continue;  // a trailing separator
    // A null inside a name would cut it short as a C string and reach another item. So a/b/ gives
    // a and b, while a/../b fails with EINVAL.
    if (name == "." || name == ".." || name.find('\0') != std::string::npos) return std::unexpected(error_of(EINVAL));
    parts.push_back(std::move(name));
  }
  return parts;
}

// The first `count` names only: a, b and c with a count of 2 give a/b, the path of the parent.
std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

// Never answers `none`: a mode exists only for something that stands there.
ItemType type_of(mode_t mode) {
  if (S_ISREG(mode)) return ItemType::file;
  if (S_ISDIR(mode)) return ItemType::folder;
  if (S_ISLNK(mode)) return ItemType::link;
  return ItemType::special;
}

// One component opened below `dir` without following it: a link there is refused. The failure of
// a folder open on a link is "Not a directory", told apart by a look at the entry.
int open_component(int dir, const char* name, int flags, mode_t mode = 0) {
  // O_NOFOLLOW guards only the last component of a path, so `name` must be a single one.
  const int fd = ::openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0) return fd;
  // Kept because the look at the entry below can overwrite errno, from which the callers learn why
  // the open failed.
  const int error = errno;
  if (error == ENOTDIR && (flags & O_DIRECTORY) != 0) {
    struct stat info{};
    if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) errno = ELOOP;
    else errno = error;
  }
  return -1;
}

// `relative` opened below `dir` with `flags`, no link followed on the way or at the end. ELOOP
// stands for a link met.
int open_beneath(int dir, const std::vector<std::string>& parts, std::size_t count, int flags, mode_t mode = 0) {
  // No names means the folder itself, opened anew with a position of its own; the creation flags
  // go, since it already exists.
  if (count == 0) return ::openat(dir, ".", (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_CLOEXEC);
  if (use_openat2()) {
    struct open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 fails with EINVAL when a mode comes without O_CREAT, where openat would ignore it.
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    // RESOLVE_NO_SYMLINKS answers ELOOP for a link at any component, which O_NOFOLLOW would do
    // only for the last one.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const std::string path = joined(parts, count);
    long fd = -1;
    // EAGAIN: a rename or mount raced the resolution; it is safe to ask again.
    for (int attempt = 0; attempt < 8; ++attempt) {
      fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
      if (fd >= 0 || errno != EAGAIN) break;
    }
    if (fd >= 0) return static_cast<int>(fd);
    // A kernel before 5.6, or a sandbox that forbids the call: the walk below from now on.
    if (errno != ENOSYS && errno != EPERM && errno != E2BIG) return -1;
    // Stored for the whole process, so later calls skip the attempt. This call goes on with the
    // walk, and two threads arriving here together store the same value.
    kernel_resolution.store(0);
  }
  // `current` owns the folder reached so far and `at` is its number; at the start `at` is the
  // caller's `dir`, which stays the caller's to close.
  Fd current;
  int at = dir;
  // For a/b/c this opens a, then b inside it; c is left to the return below, with the caller's
  // flags. A single name skips the loop.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    // O_PATH asks for no read permission on the folders passed through, so one that may only be
    // searched still works.
    Fd next(open_component(at, parts[i].c_str(), O_PATH | O_DIRECTORY));
    if (!next.ok()) return -1;
    current = std::move(next);
    at = current.get();
  }
  return open_component(at, parts[count - 1].c_str(), flags, mode);
}

// The folder that holds the item at `relative` (below `dir`), and the item's name in it; an item
// directly in `dir` is reached through `dir` itself.
struct Parent {
  // Empty when the item lies directly in the held folder; otherwise it keeps the opened parent
  // alive while `fd` is in use.
  Fd owned;
  // Borrowed from `owned` or from the caller's `dir`, so a Parent must not be used after the held
  // folder is closed.
  int fd = -1;
  std::string name;
  int get() const { return fd; }
};
// For a/b/c this opens a/b and gives the name c; an empty path has no last name and fails with
// EINVAL. Errors stay plain errno codes, ELOOP included, so callers pass the value through
// step_error to get the refusal.
std::expected<Parent, std::error_code> parent_of(int dir, const fs::path& relative) {
  auto parts = components_of(relative);
  if (!parts) return std::unexpected(parts.error());
  if (parts->empty()) return std::unexpected(error_of(EINVAL));
  if (parts->size() == 1) return Parent{Fd(), dir, std::move(parts->front())};
  Fd fd(open_beneath(dir, *parts, parts->size() - 1, O_PATH | O_DIRECTORY));
  if (!fd.ok()) return std::unexpected(last_error());
  // Taken first, because the braces below move `fd` away before the second member is set.
  const int at = fd.get();
  return Parent{std::move(fd), at, std::move(parts->back())};
}

// ELOOP from a step that follows nothing means a link was met.
std::error_code step_error(int error) {
  if (error == ELOOP) return refusal(Refusal::link);
  return error_of(error);
}

constexpr unsigned kInfoWanted = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME;

ItemInfo info_of(const struct statx& info) {
  constexpr std::int64_t kNanos = 1'000'000'000;
  ItemInfo out;
  out.type = type_of(info.stx_mode);
  out.size = info.stx_size;
  // makedev packs the two halves into the form st_dev has, so this identity compares equal to one
  // that file_identity or fstat gave for the same item.
  out.identity = {makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino};
  out.modified_ns = static_cast<std::int64_t>(info.stx_mtime.tv_sec) * kNanos + info.stx_mtime.tv_nsec;
  // statx answers without this bit where no birth time is recorded; the field then means nothing
  // and born_ns stays empty.
  if ((info.stx_mask & STATX_BTIME) != 0) {
    out.born_ns = static_cast<std::int64_t>(info.stx_btime.tv_sec) * kNanos + info.stx_btime.tv_nsec;
  }
  // Drops the type bits and keeps permissions, set-id and sticky bits: 0100644 becomes 0644.
  out.mode = info.stx_mode & 07777;
  return out;
}

// Goes on after short writes and interruptions, so success means that the kernel took every byte,
// not that the disk has them. After a failure the part already written stays in the file; empty
// input succeeds without a call.
std::error_code write_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

// The regular file `name` of `dir` opened to be read without blocking: what stands there is
// looked at first, so no FIFO, socket or device is ever opened, and checked again on the
// descriptor, so nothing swapped in between is read.
std::expected<Fd, std::error_code> open_regular(int dir, const char* name, bool follow, struct stat& info) {
  // With `follow` both this look and the open below go through a link, so the identities compared
  // are those of its target.
  if (::fstatat(dir, name, &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(last_error());
  if (S_ISLNK(info.st_mode)) return std::unexpected(refusal(Refusal::link));
  if (S_ISDIR(info.st_mode)) return std::unexpected(error_of(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::unexpected(refusal(Refusal::special));
  // Kept aside because fstat fills `info` again from the descriptor.
  const dev_t device = info.st_dev;
  const ino_t inode = info.st_ino;
  // O_NONBLOCK matters if a FIFO takes the name after the look: the open returns at once and the
  // check below refuses it.
  Fd fd(::openat(dir, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
  if (!fd.ok()) return std::unexpected(step_error(errno));
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(last_error());
  // A different regular file under the same name is refused too, as its inode differs. On success
  // `info` describes the opened file, and callers take size, mode and times from it.
  if (!S_ISREG(info.st_mode) || info.st_dev != device || info.st_ino != inode) {
    return std::unexpected(refusal(Refusal::special));
  }
  return fd;
}

// The target of a copy, created or truncated: a link standing at its name goes first, so nothing
// is written through it; a FIFO there fails at once rather than waiting.
std::expected<Fd, std::error_code> open_copy_target(int dir, const char* name, mode_t mode) {
  // The first try may meet a link, which is removed; the second then creates a plain file in its
  // place.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A regular file already there is emptied by this open, so the source must have passed its
    // checks before.
    Fd fd(::openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.ok()) {
      struct stat info{};
      if (::fstat(fd.get(), &info) != 0) return std::unexpected(last_error());
      // A FIFO that has a reader, or a device, can open without an error and is caught here.
      if (!S_ISREG(info.st_mode)) return std::unexpected(refusal(Refusal::special));
      return fd;
    }
    // Only a link leads to another try. If the unlink fails, its errno is the one reported.
    if (errno != ELOOP || ::unlinkat(dir, name, 0) != 0) break;
  }
  return std::unexpected(step_error(errno));
}

// The "mnt_id:" line of a descriptor's /proc/self/fdinfo entry, which kernels have written since
// 3.15: the number /proc/self/mountinfo gives the mount.
std::expected<std::uint64_t, std::error_code> fdinfo_mount_id(int fd) {
  const std::string path = "/proc/self/fdinfo/" + std::to_string(fd);
  Fd info(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!info.ok()) return std::unexpected(last_error());
  std::string text(4096, '\0');
  std::size_t used = 0;
  for (;;) {
    const ssize_t n = ::read(info.get(), text.data() + used, text.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_error());
    // A full buffer ends the reading as well, since a read with no room left would return 0
    // anyway.
    if (n == 0 || used + static_cast<std::size_t>(n) == text.size()) {
      used += static_cast<std::size_t>(n);
      break;
    }
    used += static_cast<std::size_t>(n);
  }
  text.resize(used);
  // The newline in the pattern ties the match to the start of a line; other lines come before this
  // one in the entry, so there is one to find.
  const std::size_t at = text.find("\nmnt_id:");
  if (at == std::string::npos) return std::unexpected(error_of(ENOTSUP));
  // 8 is the length of the newline and "mnt_id:". After a tab, the digits 27 are read as 2, then 2
  // * 10 + 7 = 27.
  std::size_t i = at + 8;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::uint64_t id = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, digits = true) id = id * 10 + static_cast<std::uint64_t>(text[i] - '0');
  // A line without a number is an error, not id 0, which would pass for an answer.
  if (!digits) return std::unexpected(error_of(ENOTSUP));
  return id;
}

// The mount id of `name` in `dir` (its own entry; empty: `dir` itself), with statx where the
// kernel reports it, else from an O_PATH descriptor's fdinfo. No automount is set off.
std::expected<std::uint64_t, std::error_code> mount_id_at(int dir, const std::string& name) {
  if (statx_mount_ids.load()) {
    struct statx info{};
    const int flags = (name.empty() ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW) | AT_NO_AUTOMOUNT;
    if (::statx(dir, name.c_str(), flags, STATX_MNT_ID, &info) != 0) return std::unexpected(last_error());
    // An older kernel accepts the request and leaves the bit out of its answer, so the mask, not
    // the return value, tells whether the id is there.
    if ((info.stx_mask & STATX_MNT_ID) != 0) return info.stx_mnt_id;
  }
  if (name.empty()) return fdinfo_mount_id(dir);
  // O_PATH with O_NOFOLLOW gives a descriptor for the entry itself, also for a link, and does not
  // open the device or FIFO behind it.
  Fd item(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!item.ok()) return std::unexpected(last_error());
  return fdinfo_mount_id(item.get());
}

}  // namespace

// Error categories are compared by address, so each refusal must carry this one object for
// is_refusal to recognise it.
const std::error_category& refusal_category() {
  static const RefusalCategory category;
  return category;
}

std::error_code refusal(Refusal kind) { return {static_cast<int>(kind), refusal_category()}; }

bool is_refusal(const std::error_code& error, Refusal kind) {
  return error.category() == refusal_category() && error.value() == static_cast<int>(kind);
}

void walk_components(bool on) { forced_walk.store(on); }

void mount_ids_from_statx(bool on) { statx_mount_ids.store(on); }

// The source is opened and checked before the target is touched, so a refused source leaves what
// stands at `to` as it was. Then come the bytes, the mode and the times, in that order.
std::error_code copy_regular_file(int from_dir, const char* from, bool follow, int to_dir, const char* to,
                                  std::uint64_t limit) {
  struct stat info{};
  auto in = open_regular(from_dir, from, follow, info);
  if (!in) return in.error();
  auto out = open_copy_target(to_dir, to, info.st_mode & 07777);
  if (!out) return out.error();
  // The size seen at the open bounds the copy, so a file that keeps growing cannot hold it up:
  // with 500 bytes and a limit of 200 it asks for 200, with no limit for 500.
  auto copied = copy_descriptor(in->get(), out->get(),
                                std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(info.st_size)));
  if (!copied) return copied.error();
  // A file that already stood there keeps its old mode through O_CREAT.
  if (::fchmod(out->get(), info.st_mode & 07777) != 0) return last_error();
  // Set after the bytes, because writing moves the modification time. The result of futimens is
  // not looked at, so times that cannot be set do not fail the copy.
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  ::futimens(out->get(), times);
  // Some file systems report a failed write only at the close, so its result is the result of the
  // copy.
  return out->close();
}

// Links on the way to the parent and at the parent are followed. A bare name such as a.txt has an
// empty parent, which stands for the current folder.
Fd open_parent_folder(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return Fd(::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Both names are single entries of the given folders. Without a flag plain renameat is enough; the
// other two modes ask renameat2 first and are put together from plain steps only where the flag or
// the call is not known.
std::error_code rename_entry(int from_dir, const std::string& from, int to_dir, const std::string& to,
                             RenameMode mode) {
  const char* a_name = from.c_str();
  const char* b_name = to.c_str();
  if (mode == RenameMode::replace) {
    if (::renameat(from_dir, a_name, to_dir, b_name) != 0) return last_error();
    return {};
  }
  const unsigned flags = mode == RenameMode::exchange ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  if (::renameat2(from_dir, a_name, to_dir, b_name, flags) == 0) return {};
  // The file system does not know the flag (EINVAL), or the kernel the call.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return last_error();
  if (mode == RenameMode::no_replace) {
    struct stat info{};
    // The same code renameat2 gives, so callers see one answer from either way.
    if (::fstatat(to_dir, b_name, &info, AT_SYMLINK_NOFOLLOW) == 0) return error_of(EEXIST);
    if (::renameat(from_dir, a_name, to_dir, b_name) != 0) return last_error();
    return {};
  }
  // To exchange a and b, a becomes a.exchange, b becomes a, and a.exchange becomes b.
  const std::string aside = from + ".exchange";
  if (::renameat(from_dir, a_name, from_dir, aside.c_str()) != 0) return last_error();
  if (::renameat(to_dir, b_name, from_dir, a_name) != 0) {
    // Taken before the first item is renamed back, which could change errno.
    const std::error_code failure = last_error();
    (void)::renameat(from_dir, aside.c_str(), from_dir, a_name);
    return failure;
  }
  if (::renameat(from_dir, aside.c_str(), to_dir, b_name) != 0) return last_error();
  return {};
}

std::expected<FolderHandle, std::error_code> FolderHandle::open(const fs::path& path) {
  // O_RDONLY and not O_PATH: the descriptor later serves fsync, syncfs and ioctl, which fail on an
  // O_PATH one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return FolderHandle(fd, path);
}

// For a/b this opens a, and for a bare b the current folder. The last name need not exist, since
// it is never looked at.
std::expected<FolderHandle, std::error_code> FolderHandle::open_holding(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return open(parent.empty() ? fs::path(".") : parent);
}

// The source is left with -1, so each descriptor has one owner and is closed once.
FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  // Without this check a move onto itself would close the descriptor it is meant to keep.
  if (this != &other) {
    if (handle_ >= 0) ::close(dir_fd());
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

FolderHandle::~FolderHandle() {
  if (handle_ >= 0) ::close(dir_fd());
}

fs::path FolderHandle::path_of(const fs::path& relative) const { return relative.empty() ? path_ : path_ / relative; }

std::expected<FolderHandle, std::error_code> FolderHandle::folder(const fs::path& relative) const {
  auto parts = components_of(relative);
  if (!parts) return std::unexpected(parts.error());
  // An empty path gives a count of 0, and the folder is opened again: the result has its own
  // descriptor and does not depend on this handle staying open.
  const int fd = open_beneath(dir_fd(), *parts, parts->size(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return std::unexpected(step_error(errno));
  return FolderHandle(fd, path_of(relative));
}

std::expected<FolderHandle, std::error_code> FolderHandle::folder_following(std::string_view name) const {
  auto parts = components_of(fs::path(name));
  if (!parts) return std::unexpected(parts.error());
  // With more than one component, links in the middle would be followed too.
  if (parts->size() != 1) return std::unexpected(error_of(EINVAL));
  // Plain openat without O_NOFOLLOW, since open_beneath would refuse the very link this is for.
  const int fd = ::openat(dir_fd(), parts->front().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return FolderHandle(fd, path_of(parts->front()));
}

std::expected<ItemInfo, std::error_code> FolderHandle::info(const fs::path& relative) const {
  struct statx info{};
  if (relative.empty()) {
    if (::statx(dir_fd(), "", AT_EMPTY_PATH, kInfoWanted, &info) != 0) return std::unexpected(last_error());
    return info_of(info);
  }
  auto parent = parent_of(dir_fd(), relative);
  if (!parent) {
    // A missing parent, or a file where a folder should be, means that nothing stands at the item,
    // which is an answer and not an error. ELOOP goes on to become the link refusal.
    if (parent.error() == std::errc::no_such_file_or_directory || parent.error() == std::errc::not_a_directory) {
      return ItemInfo{};
    }
    return std::unexpected(step_error(parent.error().value()));
  }
  if (::statx(parent->get(), parent->name.c_str(), AT_SYMLINK_NOFOLLOW, kInfoWanted, &info) != 0) {
    // Here the parent exists and only the item is missing; the answer is the same as above.
    if (errno == ENOENT) return ItemInfo{};
    return std::unexpected(last_error());
  }
  return info_of(info);
}

std::expected<std::vector<ListedItem>, std::error_code> FolderHandle::list() const {
  // A description of its own, so that listings on several threads never share a position.
  const int fd = ::openat(dir_fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  // From here the stream owns `fd` and closedir closes it; only if fdopendir fails is it still to
  // be closed by hand.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
  if (!dir) {
    const std::error_code failure = last_error();
    ::close(fd);
    return std::unexpected(failure);
  }
  std::vector<ListedItem> out;
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
    // it must be zero beforehand to tell the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(last_error());
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    ItemType type = ItemType::none;
    switch (entry->d_type) {
      case DT_REG: type = ItemType::file; break;
      case DT_DIR: type = ItemType::folder; break;
      case DT_LNK: type = ItemType::link; break;
      // Some file systems do not fill in the type, so the entry is looked at itself. One that
      // cannot be looked at, for instance because it has just been removed, is left out of the
      // list.
      case DT_UNKNOWN: {
        struct stat info{};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = type_of(info.st_mode);
        break;
      }
      default: type = ItemType::special; break;
    }
    out.push_back({std::string(name), type});
  }
  return out;
}

std::expected<std::string, std::error_code> FolderHandle::read(const fs::path& relative, std::uint64_t limit) const {
  auto parent = parent_of(dir_fd(), relative);
  if (!parent) return std::unexpected(step_error(parent.error().value()));
  struct stat info{};
  auto fd = open_regular(parent->get(), parent->name.c_str(), false, info);
  if (!fd) return std::unexpected(fd.error());
  if (static_cast<std::uint64_t>(info.st_size) > limit) return std::unexpected(refusal(Refusal::too_large));
  std::string bytes;
  // The size has passed the limit check, so the caller's limit also bounds this allocation.
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_error());
    if (n == 0) break;
    // Checked before the append, so the string never exceeds the limit: with a limit of 100 and 90
    // bytes held, a block of 20 is refused.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) return std::unexpected(refusal(Refusal::too_large));
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::expected<OpenFile, std::error_code> FolderHandle::open_file(const fs::path& relative) const {
  auto parent = parent_of(dir_fd(), relative);
  if (!parent) return std::unexpected(step_error(parent.error().value()));
  struct stat info{};
  auto fd = open_regular(parent->get(), parent->name.c_str(), false, info);
  if (!fd) return std::unexpected(fd.error());
  // release passes the descriptor on, and OpenFile closes it from now on. The identity comes from
  // the opened descriptor, not from the earlier look at the name.
  return OpenFile(fd->release(), FileIdentity{info.st_dev, info.st_ino});
}

std::error_code FolderHandle::append(const fs::path& relative, std::string_view bytes) const {
  auto parts = components_of(relative);
  if (!parts) return parts.error();
  if (parts->empty()) return error_of(EINVAL);
  // O_NONBLOCK: a FIFO standing there would otherwise hold the open until a reader came.
  Fd fd(open_beneath(dir_fd(), *parts, parts->size(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0666));
  // Opening a FIFO without a reader for writing, or a socket, gives ENXIO, which here means a
  // special item.
  if (!fd.ok()) return errno == ENXIO ? refusal(Refusal::special) : step_error(errno);
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return last_error();
  // A FIFO with a reader or a device gets past the open, so the type is checked before any byte is
  // written.
  if (!S_ISREG(info.st_mode)) return refusal(Refusal::special);
  if (std::error_code written = write_all(fd.get(), bytes)) return written;
  return fd.close();
}

std::expected<fs::path, std::error_code> FolderHandle::real_path() const {
  // The kernel keeps this link in step with renames, so it tells where the folder is now, while
  // path_ keeps the path it was opened by.
  const std::string link = "/proc/self/fd/" + std::to_string(dir_fd());
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(last_error());
    // readlink cuts a long target short without an error, so a full buffer counts as incomplete:
    // 255 bytes fit the first 256, while 256 bytes are read again with room for 512.
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return fs::path(target);
    }
    target.resize(target.size() * 2);
  }
}

NameCase FolderHandle::name_case() const {
  struct statfs volume{};
  if (::fstatfs(dir_fd(), &volume) == 0) {
    // Some of these constants lie above the range of a signed 32-bit number, so the type is
    // compared as unsigned.
    switch (static_cast<unsigned long>(volume.f_type)) {
      case MSDOS_SUPER_MAGIC:  // vfat and msdos
      case EXFAT_SUPER_MAGIC:
      case CIFS_SUPER_MAGIC:
      case SMB2_SUPER_MAGIC:
      case SMB_SUPER_MAGIC:
        return NameCase::folded;
      default:
        break;
    }
  }
  // ext4 and f2fs fold case folder by folder; the flag is read, never set.
  int flags = 0;
  // A file system that does not know these flags fails the call, which counts as `exact`.
  if (::ioctl(dir_fd(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0) return NameCase::folded;
  return NameCase::exact;
}

std::expected<std::uint64_t, std::error_code> FolderHandle::mount_id(const fs::path& relative) const {
  // Taken separately, because parent_of refuses an empty path.
  if (relative.empty()) return mount_id_at(dir_fd(), {});
  auto parent = parent_of(dir_fd(), relative);
  if (!parent) return std::unexpected(step_error(parent.error().value()));
  return mount_id_at(parent->get(), parent->name);
}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), identity_(other.identity_) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    identity_ = other.identity_;
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

// May give fewer bytes than asked for before the end is reached, so a caller who needs them all
// must call again. Only interruptions are retried here.
std::expected<std::size_t, std::error_code> OpenFile::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

std::expected<std::size_t, std::error_code> OpenFile::read_at(std::uint64_t offset, char* buffer,
                                                              std::size_t size) const {
  for (;;) {
    const ssize_t n = ::pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

// Buffer, offset and size move together after a short read: of 10 bytes at 100, a read of 4 leaves
// 6 at 104. A size of 0 is true at once; after false the buffer may be partly filled.
bool OpenFile::read_exact_at(std::uint64_t offset, char* buffer, std::size_t size) const {
  while (size > 0) {
    auto n = read_at(offset, buffer, size);
    if (!n || *n == 0) return false;
    buffer += *n;
    offset += *n;
    size -= *n;
  }
  return true;
}

// A position past the end is accepted for a regular file; the next read then gives 0.
std::error_code OpenFile::seek(std::uint64_t offset) {
  if (::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) return last_error();
  return {};
}

std::expected<ItemInfo, std::error_code> OpenFile::info() const {
  struct statx info{};
  // Asks the descriptor and not a name, so it still answers for this file after a rename or a
  // replacement.
  if (::statx(static_cast<int>(handle_), "", AT_EMPTY_PATH, kInfoWanted, &info) != 0) {
    return std::unexpected(last_error());
  }
  return info_of(info);
}

std::error_code FolderHandle::create(const fs::path& relative, std::string_view bytes, bool& created,
                                     unsigned mode) const {
  // Cleared before any return and set once O_EXCL has made the file, so that after a failed write
  // or sync the caller knows that a partial file of its own is left.
  created = false;
  auto parts = components_of(relative);
  if (!parts) return parts.error();
  if (parts->empty()) return error_of(EINVAL);
  // The umask narrows `mode`: 0666 under a umask of 022 gives 0644.
  Fd fd(open_beneath(dir_fd(), *parts, parts->size(), O_WRONLY | O_CREAT | O_EXCL, mode));
  if (!fd.ok()) return step_error(errno);
  created = true;
  if (std::error_code written = write_all(fd.get(), bytes)) return written;
  // Covers the file itself; its new name in the folder is flushed by sync() on the handle of that
  // folder.
  if (::fsync(fd.get()) != 0) return last_error();
  return fd.close();
}

std::expected<NewFile, std::error_code> FolderHandle::create_file(const fs::path& relative, unsigned mode) const {
  auto parts = components_of(relative);
  if (!parts) return std::unexpected(parts.error());
  if (parts->empty()) return std::unexpected(error_of(EINVAL));
  const int fd = open_beneath(dir_fd(), *parts, parts->size(), O_WRONLY | O_CREAT | O_EXCL, mode);
  if (fd < 0) return std::unexpected(step_error(errno));
  // NewFile owns the descriptor from here and closes it if the caller does not.
  return NewFile(fd);
}

NewFile::NewFile(NewFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(fd());
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

// A failure of this close goes unreported, so a caller who must know calls close() first.
NewFile::~NewFile() {
  if (handle_ >= 0) ::close(fd());
}

std::error_code NewFile::write(std::string_view bytes) {
  // After close() or a move the handle is -1, and writing is an error instead of a call on that
  // number.
  if (handle_ < 0) return error_of(EBADF);
  return write_all(fd(), bytes);
}

void NewFile::start_writeback(std::uint64_t offset, std::uint64_t length) {
  if (handle_ < 0) return;
  // A file system that cannot do it syncs everything at the end instead.
  (void)::sync_file_range(fd(), static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

std::error_code NewFile::sync() {
  if (handle_ < 0) return error_of(EBADF);
  // fdatasync leaves out metadata such as the times but includes the size, without which the new
  // bytes could not be read back.
  if (::fdatasync(fd()) != 0) return last_error();
  return {};
}

std::error_code NewFile::close() {
  // A second close is a success and does nothing.
  if (handle_ < 0) return {};
  // The handle becomes -1 before the close, so neither the destructor nor a later call closes the
  // same number again, which by then may belong to another file.
  return Fd(static_cast<int>(std::exchange(handle_, -1))).close();
}

// Goes down one component at a time, each made and then opened below the one before. An empty path
// makes nothing and succeeds; folders made before a failure stay.
std::error_code FolderHandle::make_folders(const fs::path& relative) const {
  auto parts = components_of(relative);
  if (!parts) return parts.error();
  Fd current;
  int at = dir_fd();
  for (const std::string& part : *parts) {
    // EEXIST also covers another thread making the same folder. Whether a folder really stands
    // there shows at the open below, which fails on a file and refuses a link.
    if (::mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST) return last_error();
    Fd next(open_component(at, part.c_str(), O_PATH | O_DIRECTORY));
    if (!next.ok()) return step_error(errno);
    current = std::move(next);
    at = current.get();
  }
  return {};
}

std::error_code FolderHandle::make_link(const fs::path& relative, const fs::path& target) const {
  auto parent = parent_of(dir_fd(), relative);
  if (!parent) return step_error(parent.error().value());
  // The target is stored as given, without a look at whether anything stands there.
  if (::symlinkat(target.c_str(), parent->get(), parent->name.c_str()) != 0) return last_error();
  return {};
}

std::expected<fs::path, std::error_code> FolderHandle::read_link(const fs::path& relative) const {
  auto parent = parent_of(dir_fd(), relative);
  if (!parent) return std::unexpected(step_error(parent.error().value()));
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(parent->get(), parent->name.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(last_error());
    // As in real_path, a full buffer counts as cut short: a target of 300 bytes is complete on the
    // second try, with room for 512.
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return fs::path(target);
    }
    target.resize(target.size() * 2);
  }
}

std::error_code FolderHandle::hard_link(const fs::path& from, const FolderHandle& to_folder, const fs::path& to) const {
  auto source = parent_of(dir_fd(), from);
  if (!source) return step_error(source.error().value());
  auto target = parent_of(to_folder.dir_fd(), to);
  if (!target) return step_error(target.error().value());
  // Flags of 0 keep linkat from following a link at `from`. Both folders must lie on one file
  // system, or it fails with EXDEV.
  if (::linkat(source->get(), source->name.c_str(), target->get(), target->name.c_str(), 0) != 0) {
    return last_error();
  }
  return {};
}

std::error_code FolderHandle::set_mode(const fs::path& relative, unsigned mode) const {
  auto parts = components_of(relative);
  if (!parts) return parts.error();
  // fchmod does not take an O_PATH descriptor, so the item is opened for reading and must be
  // readable. O_NONBLOCK keeps a FIFO from waiting for a writer, and an empty path means this
  // folder itself.
  Fd fd(open_beneath(dir_fd(), *parts, parts->size(), O_RDONLY | O_NONBLOCK));
  if (!fd.ok()) return step_error(errno);
  if (::fchmod(fd.get(), mode & 07777) != 0) return last_error();
  return {};
}

std::error_code FolderHandle::rename(const fs::path& from, const FolderHandle& to_folder, const fs::path& to,
                                     RenameMode mode) const {
  auto source = parent_of(dir_fd(), from);
  if (!source) return step_error(source.error().value());
  // Both parents are resolved before anything is renamed, so a refused target leaves the source in
  // place.
  auto target = parent_of(to_folder.dir_fd(), to);
  if (!target) return step_error(target.error().value());
  return rename_entry(source->get(), source->name, target->get(), target->name, mode);
}

std::error_code FolderHandle::remove(const fs::path& relative) const {
  auto parent = parent_of(dir_fd(), relative);
  if (!parent) return step_error(parent.error().value());
  struct stat info{};
  if (::fstatat(parent->get(), parent->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  // unlinkat takes a folder only with this flag and anything else only without it. The look does
  // not follow links, so a link to a folder is removed as a link; a folder that is not empty
  // fails.
  const int flags = S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0;
  if (::unlinkat(parent->get(), parent->name.c_str(), flags) != 0) return last_error();
  return {};
}

std::error_code FolderHandle::copy_file(const fs::path& from, const FolderHandle& to_folder, const fs::path& to,
                                        std::uint64_t limit) const {
  auto source = parent_of(dir_fd(), from);
  if (!source) return step_error(source.error().value());
  auto target = parent_of(to_folder.dir_fd(), to);
  if (!target) return step_error(target.error().value());
  // A link at `from` is refused here; copy_file_contents is the way that can follow one.
  return copy_regular_file(source->get(), source->name.c_str(), false, target->get(), target->name.c_str(),
                           limit);
}

std::error_code FolderHandle::sync() const {
  if (::fsync(dir_fd()) != 0) return last_error();
  return {};
}

std::error_code FolderHandle::sync_file_system() const {
  // One call flushes everything on the file system, so many files written without a sync of their
  // own can be made durable together.
  if (::syncfs(dir_fd()) != 0) return last_error();
  return {};
}

}  // namespace platform
