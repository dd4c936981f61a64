/*
 * Installs a JAR the user supplies as a server's "server.jar", either from bytes in memory or from
 * a path on disk. Both routes check the JAR first, then hold the server folder, back up the old
 * file, write the new one and finish with the core metadata. The first step that fails ends the
 * install with its error. The environment variable route only finds a path and hands it to the
 * path route.
 */
#include "commands/core/external_jar.h"

#include <filesystem>

#include "commands/core/new_server_files.h"
#include "commands/models/core_types.h"
#include "commands/storage/atomic_file.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_backup.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/server_records.h"
#include "common/env.h"
#include "common/try.h"
#include "common/utf8.h"

namespace core {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kMissingVariableText =
    "외부 JAR 경로가 없습니다. 서버 생성 화면에서 JAR 경로를 입력하세요.";

// Must run before the new file is written: a failed backup ends the install while the old JAR is
// still in place.
std::expected<void, std::string> back_up_server_jar(const storage::FolderHandle& server_folder) {
  TRY(storage::backup_existing_file(server_folder, kServerJarName, "jars"));
  return {};
}

// Called last by both routes, so the metadata is written only once the new JAR is in place.
std::expected<void, std::string> write_external_core_metadata(const ServerInstance& server) {
  return write_core_metadata(server, unmanaged_core_metadata(server, install_mode_for_core(server.core)));
}

}  // namespace

std::expected<void, std::string> install_external_jar_bytes(const ServerInstance& server, std::string_view file_name,
                                                            std::span<const std::uint8_t> bytes) {
  TRY(storage::require_jar_file_name(file_name));
  TRY(storage::inspect_jar_bytes(bytes));
  // Held only after both checks, so a refused name or JAR creates no folder. Backup and
  // replacement then share this one handle.
  const storage::FolderHandle folder = TRY(storage::hold_new_folder(server.path));
  TRY(back_up_server_jar(folder));
  // A link standing as "server.jar" is replaced, never written through.
  TRY(storage::replace_server_file(folder, kServerJarName,
                                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  return write_external_core_metadata(server);
}

std::expected<void, std::string> install_external_jar_path(const ServerInstance& server, std::string_view path) {
  // The picked JAR lies outside any server folder: it is read as the path names it.
  const fs::path source = path;
  TRY(storage::inspect_picked_jar(source));
  const storage::FolderHandle folder = TRY(storage::hold_folder(server.path));
  TRY(back_up_server_jar(folder));
  TRY(storage::copy_picked_file(source, folder, kServerJarName));
  return write_external_core_metadata(server);
}

std::expected<void, std::string> use_external_core_jar(const ServerInstance& server) {
  auto value = common::env_value_even_empty(kExternalJarVariable);
  // An unset variable and one that is not valid UTF-8 get the same text.
  if (!value || !utf8::valid(*value)) return std::unexpected(std::string(kMissingVariableText));
  return install_external_jar_path(server, *value);
}

}  // namespace core
