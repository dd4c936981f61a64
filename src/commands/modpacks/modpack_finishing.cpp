#include "commands/modpacks/modpack_finishing.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "commands/files/server_properties.h"
#include "commands/modpacks/modpack_index.h"
#include "commands/models/stored_file.h"
#include "commands/server/port_check.h"
#include "commands/storage/atomic_file.h"
#include "commands/storage/beneath.h"
#include "commands/storage/data_dir.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/registry.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"
#include "common/winpath.h"
#include "json/record.h"

namespace modpacks {

namespace fs = std::filesystem;

namespace {

using common::winpath::ComponentKind;

// Compared after "\" became "/" and letters were lower-cased. The launchers of this system
// (run.sh, start.sh) are the program's files as much as the .bat names.
constexpr std::string_view kProtectedFiles[] = {
    "run.bat",         "start.bat",         "run.sh",         "start.sh",
    "eula.txt",        "server.jar",        "core.json",      "runtime.json",
    "user_jvm_args.txt", "quellorin-console.log", "quellorin-modpack.json",
};
constexpr std::string_view kProtectedPrefixes[] = {"backups/", ".quellorin"};
constexpr std::size_t kOverrideWriteBytes = std::size_t{1} << 20;


std::string slashed(std::string_view name) {
  std::string out(name);
  std::ranges::replace(out, '\\', '/');
  return out;
}

}  // namespace

std::expected<void, std::string> check_modpack_request(const CreateModpackServerRequest& request) {
  if (!request.eulaAccepted) return std::unexpected("Minecraft EULA 동의가 필요합니다.");
  // A blank name is no refusal: the server is then called "Minecraft 서버".
  if (request.ramMb < kModpackMinRamMb || request.ramMb > kModpackMaxRamMb) {
    return std::unexpected("RAM은 1024MB에서 131072MB 사이로 설정하세요.");
  }
  if (request.port == 0) return std::unexpected("서버 포트는 1에서 65535 사이여야 합니다.");
  return {};
}

std::expected<void, std::string> check_modpack_port(AppState& state, std::uint16_t port) {
  const std::vector<ServerInstance> servers = TRY(storage::load_servers());
  if (std::ranges::any_of(servers, [port](const ServerInstance& s) { return s.port == port; })) {
    return std::unexpected(
        fmt::format("{} 포트는 Quellorin의 다른 서버가 사용하도록 설정되어 있습니다. 다른 포트를 선택하세요.", port));
  }
  PortCheckResult check = server::check_port_among_servers(state, port);
  if (check.available) return {};
  if (check.suggestedPort) return std::unexpected(fmt::format("{} 추천 포트: {}", check.message, *check.suggestedPort));
  return std::unexpected(check.message);
}

std::expected<fs::path, std::string> safe_modpack_path(std::string_view text) {
  if (text.empty() || text.size() > kModpackPathLimit || text.find('\\') != std::string_view::npos ||
      text.find('\0') != std::string_view::npos) {
    return std::unexpected(fmt::format("안전하지 않은 모드팩 경로입니다: {}", text));
  }
  fs::path relative;
  for (const auto& part : common::winpath::components(text)) {
    if (part.kind != ComponentKind::Normal || part.text.size() > kModpackComponentLimit) {
      return std::unexpected(fmt::format("서버 폴더 밖으로 나가는 모드팩 경로입니다: {}", text));
    }
    relative /= std::string(part.text);
  }
  if (relative.empty()) return std::unexpected(fmt::format("비어 있는 모드팩 경로입니다: {}", text));
  return relative;
}

std::expected<void, std::string> check_modpack_path(const fs::path& relative) {
  const std::string text = storage::path_text(relative);
  const std::string key = common::ascii_lower(slashed(text));
  const bool listed = std::ranges::find(kProtectedFiles, key) != std::end(kProtectedFiles);
  const bool below = std::ranges::any_of(kProtectedPrefixes, [&](std::string_view p) { return key.starts_with(p); });
  if (listed || below) {
    return std::unexpected(fmt::format("모드팩이 Quellorin 관리 파일을 덮어쓰려고 해 설치를 중단했습니다: {}", text));
  }
  return {};
}

std::expected<void, std::string> extract_modpack_overrides(const fs::path& mrpack, const storage::FolderHandle& target,
                                                           std::vector<std::string>& installed) {
  constexpr std::string_view kReopen = "모드팩 압축 파일을 다시 열지 못했습니다: {}";
  storage::ZipArchive archive = TRY(open_modpack_archive(mrpack, kReopen, kReopen));

  std::uint64_t total = 0;
  fs::path made_folder;  // the last folder made, so that a folder full of files is made once
  auto make_folder = [&](const fs::path& folder, const std::string& name) -> std::expected<void, std::string> {
    if (folder.empty() || (!made_folder.empty() && folder == made_folder)) return {};
    if (auto made = storage::make_folder(target, folder); !made) {
      return std::unexpected(fmt::format("{} 폴더를 만들지 못했습니다: {}", name, made.error()));
    }
    made_folder = folder;
    return {};
  };

  for (std::string_view prefix : {std::string_view("overrides/"), std::string_view("server-overrides/")}) {
    for (std::uint64_t i = 0; i < archive.entry_count(); ++i) {
      auto entry = archive.entry(i);
      if (!entry) return std::unexpected(fmt::format("모드팩 압축 항목을 읽지 못했습니다: {}", entry.error()));
      const std::string name = slashed(entry->name);
      if (!name.starts_with(prefix) || name.size() <= prefix.size()) continue;
      if (entry->symbolic_link) {
        return std::unexpected(fmt::format("심볼릭 링크 압축 항목은 설치할 수 없습니다: {}", name));
      }
      const fs::path relative = TRY(safe_modpack_path(std::string_view(name).substr(prefix.size())));
      TRY(check_modpack_path(relative));

      if (name.ends_with('/')) {
        TRY(make_folder(relative, name));
        continue;
      }
      if (entry->size > kOverrideFileLimit) {
        return std::unexpected(fmt::format("{} 압축 항목이 안전 한도(256MB)를 초과합니다.", name));
      }
      total += entry->size;
      if (total > kOverrideTotalLimit) {
        return std::unexpected("모드팩 override 압축 해제 크기가 안전 한도(512MB)를 초과합니다.");
      }
      TRY(make_folder(relative.parent_path(), name));
      // A new file for the entry: what an earlier tree put at the name goes first, as the link
      // it may be. Its bytes (held to the declared size by the reader) follow in pieces of 1 MiB.
      const platform::ItemInfo existing = TRY(storage::item_info(target, relative));
      if (existing.type == platform::ItemType::folder) {
        return std::unexpected(fmt::format("{} 파일을 만들지 못했습니다: {}", name,
                                           common::error_text(std::make_error_code(std::errc::is_a_directory))));
      }
      auto made = storage::remove_entry(target, relative);
      bool created = false;
      if (made) {
        if (std::error_code ec = target.create(relative, {}, created)) {
          made = std::unexpected(storage::step_error_text(ec, target.path_of(relative)));
        }
      }
      if (!made) return std::unexpected(fmt::format("{} 파일을 만들지 못했습니다: {}", name, made.error()));
      auto unpacked = [&]() -> std::expected<void, std::string> {
        std::string pending;
        auto write_pending = [&]() -> std::expected<void, std::string> {
          if (pending.empty()) return {};
          TRY(storage::append_managed_file(target, relative, pending));
          pending.clear();
          return {};
        };
        auto reader = TRY(archive.open_entry(i));
        TRY(reader.read_all([&](std::string_view piece) -> std::expected<void, std::string> {
          pending.append(piece);
          if (pending.size() < kOverrideWriteBytes) return {};
          return write_pending();
        }));
        return write_pending();
      }();
      if (!unpacked) return std::unexpected(fmt::format("{} 압축 해제에 실패했습니다: {}", name, unpacked.error()));

      std::string listed = relative.generic_string();
      if (std::ranges::find(installed, listed) == installed.end()) installed.push_back(std::move(listed));
    }
  }
  return {};
}

std::expected<void, std::string> set_modpack_server_port(const storage::FolderHandle& server, std::uint16_t port) {
  auto failed = [](std::string_view detail) {
    return std::unexpected(fmt::format("server.properties의 포트를 저장하지 못했습니다: {}", detail));
  };
  // Read as bytes: lines that are not UTF-8 are kept as they are; only a missing file starts empty.
  auto bytes = storage::read_properties_bytes(server);
  if (!bytes) return failed(bytes.error());
  const std::string text = bytes->value_or(std::string());
  // The pack's own file under the editor's rules: its lines stay as they are but the port's, and a
  // last line left open by a backslash cannot take the port line in.
  const files::PropertyMap changes =
      files::changed_properties(files::parse_server_properties(text), {{"server-port", std::to_string(port)}});
  if (auto written = files::replace_properties_file(server, files::rewrite_server_properties(text, changes, "\r\n"));
      !written) {
    return failed(written.error());
  }
  return {};
}

std::expected<void, std::string> write_modpack_info(const storage::FolderHandle& server, const ModpackInfo& info) {
  const fs::path name = kModpackInfoName;
  const fs::path temporary = storage::temporary_copy_path(name);
  // A leftover at the temporary name goes first (a link there goes as the link), and the file is
  // made afresh.
  auto cleared = storage::remove_entry(server, temporary);
  if (cleared) {
    bool created = false;
    if (std::error_code written = server.create(temporary, json::to_pretty(info), created)) {
      cleared = std::unexpected(storage::step_error_text(written, server.path_of(temporary)));
    }
  }
  if (!cleared) return std::unexpected(fmt::format("모드팩 정보를 임시 저장하지 못했습니다: {}", cleared.error()));
  // The rename replaces an older file in one step, so a crash never leaves the pack without its
  // info file; only something that is no file (a folder in its place) is removed first.
  const platform::ItemInfo existing = TRY(storage::item_info(server, name));
  if (existing.type != platform::ItemType::none && existing.type != platform::ItemType::file) {
    if (auto removed = storage::remove_item(server, name); !removed) {
      return std::unexpected(fmt::format("이전 모드팩 정보를 교체하지 못했습니다: {}", removed.error()));
    }
  }
  if (auto renamed = storage::rename_item(server, temporary, server, name); !renamed) {
    (void)storage::remove_entry(server, temporary);
    return std::unexpected(fmt::format("모드팩 정보를 저장하지 못했습니다: {}", renamed.error()));
  }
  return {};
}

void rollback_modpack_server(const ServerInstance& server) {
  (void)storage::remove_server_record(server.id);
  auto root = storage::servers_root_dir();
  if (!root) return;
  // Only a folder that stands by its own name in the servers folder goes: not that folder itself,
  // not a folder elsewhere, and a link there stays as it is.
  fs::path folder = fs::path(server.path).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  const fs::path name = folder.filename();
  if (name.empty() || name == "." || name == "..") return;
  auto servers = storage::hold_folder(*root);
  auto holding = storage::hold_folder(folder.parent_path());
  if (!servers || !holding) return;
  auto servers_info = storage::item_info(*servers, {});
  auto holding_info = storage::item_info(*holding, {});
  if (!servers_info || !holding_info || !(servers_info->identity == holding_info->identity)) return;
  auto item = storage::item_info(*holding, name);
  if (!item || item->type != platform::ItemType::folder) return;
  (void)storage::remove_item(*holding, name);
}

}  // namespace modpacks
