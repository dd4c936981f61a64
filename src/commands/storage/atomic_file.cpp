#include "commands/storage/atomic_file.h"

#include <string>
#include <system_error>

#include "commands/storage/file_tree.h"
#include "common/error_text.h"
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

}  // namespace

fs::path temporary_copy_path(const fs::path& target) { return with_extension(target, "json.tmp"); }

fs::path previous_copy_path(const fs::path& target) { return with_extension(target, "json.previous"); }

ReplaceSiblings json_store_siblings(const fs::path& target) {
  return {temporary_copy_path(target), previous_copy_path(target)};
}

ReplaceSiblings named_siblings(const fs::path& target, std::string_view prefix, std::string_view temporary_suffix,
                               std::string_view previous_suffix) {
  const std::string name = target.filename().string();
  auto sibling = [&](std::string_view suffix) {
    return target.parent_path() / (std::string(prefix) + name + std::string(suffix));
  };
  return {sibling(temporary_suffix), sibling(previous_suffix)};
}

std::expected<void, ReplaceFailure> replace_file_atomically(const fs::path& target, std::string_view bytes,
                                                            const ReplaceSiblings& siblings,
                                                            const ReplaceOptions& options) {
  const fs::path& temporary = siblings.temporary;
  const fs::path& previous = siblings.previous;
  std::error_code ec;
  // A leftover at the temporary name goes first, and the copy is made afresh: a link standing
  // there (an adopted folder may hold one) would otherwise have the bytes written to its target.
  // A folder there is no leftover of ours: it stays, and the write fails.
  const fs::file_status leftover = fs::symlink_status(temporary, ec);
  if (fs::is_directory(leftover)) return failed(ReplaceStep::CreateTemporary, std::make_error_code(std::errc::is_a_directory));
  if (fs::exists(leftover)) {
    fs::remove(temporary, ec);
    if (ec) return failed(ReplaceStep::CreateTemporary, ec);
  }
  bool created = false;
  if (auto written = platform::create_file_synced(temporary, bytes, created)) {
    return failed(created ? ReplaceStep::WriteTemporary : ReplaceStep::CreateTemporary, written);
  }
  if (options.permissions) {
    fs::permissions(temporary, *options.permissions, fs::perm_options::replace, ec);
    if (ec) return failed(ReplaceStep::WriteTemporary, ec);
  }

  // A link at the target counts as the current file: the rename replaces the link itself, and its
  // previous copy is the link, never what it points to.
  const fs::file_status target_status = fs::symlink_status(target, ec);
  const bool had_target = fs::exists(target_status);
  if (had_target) {
    if (exists_not_following_links(previous)) {
      fs::remove(previous, ec);
      if (ec) return failed(ReplaceStep::RemoveOldPrevious, ec);
    }
    // The previous copy is made beside the current file, never by moving it away, so the target
    // name always holds a complete file.
    fs::create_hard_link(target, previous, ec);
    if (ec) {
      if (fs::is_symlink(target_status)) {
        fs::copy_symlink(target, previous, ec);
      } else {
        fs::copy_file(target, previous, ec);
      }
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

  if (had_target || (options.remove_previous_without_target && exists_not_following_links(previous))) {
    fs::remove(previous, ec);
    if (ec) return failed(ReplaceStep::RemovePrevious, ec);
  }
  return {};
}

std::expected<void, std::string> replace_server_file(const fs::path& target, std::string_view bytes,
                                                     const ReplaceOptions& options) {
  // A folder standing at the name is never replaced; it is answered as writing into it would be.
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(target, ec))) {
    return std::unexpected(common::error_text(std::make_error_code(std::errc::is_a_directory)));
  }
  auto replaced = replace_file_atomically(target, bytes, server_file_siblings(target), options);
  if (!replaced) return std::unexpected(common::error_text(replaced.error().error));
  return {};
}

std::expected<void, ReplaceFailure> replace_file_atomically(const fs::path& target, std::string_view bytes) {
  return replace_file_atomically(target, bytes, json_store_siblings(target));
}

ReplaceSiblings server_file_siblings(const fs::path& target) {
  return named_siblings(target, ".", ".quellorin.tmp", ".quellorin.previous");
}

}  // namespace storage
