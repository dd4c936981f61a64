#include "commands/core/external_jar.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "commands/core/new_server_files.h"
#include "commands/models/core_types.h"
#include "commands/models/stored_file.h"
#include "commands/storage/file_backup.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/server_records.h"
#include "common/env.h"
#include "common/error_text.h"
#include "common/try.h"
#include "common/utf8.h"

namespace core {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kMissingVariableText =
    "외부 JAR 경로가 없습니다. 서버 생성 화면에서 JAR 경로를 입력하세요.";

std::expected<void, std::string> back_up_server_jar(const fs::path& server_folder) {
  TRY(storage::backup_existing_file(server_folder, kServerJarName, "jars"));
  return {};
}

std::expected<void, std::string> write_external_core_metadata(const ServerInstance& server) {
  return write_core_metadata(server, unmanaged_core_metadata(server, install_mode_for_core(server.core)));
}

// True when `source` is the very file that stands as "server.jar": copying a file onto itself
// would at best fail and at worst leave it empty, while it is already in place.
bool is_same_file(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  return fs::equivalent(source, target, ec) && !ec;
}

}  // namespace

std::expected<void, std::string> install_external_jar_bytes(const ServerInstance& server, std::string_view file_name,
                                                            std::span<const std::uint8_t> bytes) {
  TRY(storage::require_jar_file_name(file_name));
  TRY(storage::inspect_jar_bytes(bytes));
  const fs::path folder = server.path;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  TRY(back_up_server_jar(folder));
  TRY(stored_file::write_text(folder / kServerJarName,
                              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  return write_external_core_metadata(server);
}

std::expected<void, std::string> install_external_jar_path(const ServerInstance& server, std::string_view path) {
  const fs::path source = path;
  TRY(storage::inspect_jar_file(source));
  const fs::path folder = server.path;
  TRY(back_up_server_jar(folder));
  const fs::path target = folder / kServerJarName;
  if (!is_same_file(source, target)) TRY(storage::copy_file_replacing(source, target));
  return write_external_core_metadata(server);
}

std::expected<void, std::string> use_external_core_jar(const ServerInstance& server) {
  auto value = common::env_value_even_empty(kExternalJarVariable);
  if (!value || !utf8::valid(*value)) return std::unexpected(std::string(kMissingVariableText));
  return install_external_jar_path(server, *value);
}

}  // namespace core
