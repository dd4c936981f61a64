#include "commands/storage/atomic_file.h"

#include "platform/durable_write.h"

namespace storage {
namespace fs = std::filesystem;
namespace {

std::unexpected<ReplaceFailure> failed(ReplaceStep step, std::error_code ec) {
  return std::unexpected(ReplaceFailure{step, ec});
}

fs::path with_extension(const fs::path& target, const char* extension) {
  fs::path out = target;
  out.replace_extension(extension);
  return out;
}

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

fs::path temporary_copy_path(const fs::path& target) { return with_extension(target, "json.tmp"); }

fs::path previous_copy_path(const fs::path& target) { return with_extension(target, "json.previous"); }

std::expected<void, ReplaceFailure> replace_file_atomically(const fs::path& target, std::string_view bytes) {
  const fs::path temporary = temporary_copy_path(target);
  bool created = false;
  if (auto ec = platform::write_file_synced(temporary, bytes, created)) {
    return failed(created ? ReplaceStep::WriteTemporary : ReplaceStep::CreateTemporary, ec);
  }

  std::error_code ec;
  const bool had_target = fs::exists(fs::status(target, ec));
  const fs::path previous = previous_copy_path(target);
  if (had_target) {
    if (exists_no_follow(previous)) {
      fs::remove(previous, ec);
      if (ec) return failed(ReplaceStep::RemoveOldPrevious, ec);
    }
    // The previous copy is made beside the current file, never by moving it away, so the target
    // name always holds a complete file.
    fs::create_hard_link(target, previous, ec);
    if (ec) {
      fs::copy_file(target, previous, ec);
      if (ec) {
        std::error_code ignored;
        fs::remove(previous, ignored);
        return failed(ReplaceStep::KeepPrevious, ec);
      }
    }
  }

  fs::rename(temporary, target, ec);
  if (ec) {
    std::error_code ignored;
    if (had_target) fs::remove(previous, ignored);  // the target still holds the old contents
    return failed(ReplaceStep::MoveIntoPlace, ec);
  }
  // Best effort: some file systems cannot flush a folder; the rename itself has happened.
  (void)platform::sync_folder(target.has_parent_path() ? target.parent_path() : fs::path("."));

  if (had_target) {
    fs::remove(previous, ec);
    if (ec) return failed(ReplaceStep::RemovePrevious, ec);
  }
  return {};
}

}  // namespace storage
