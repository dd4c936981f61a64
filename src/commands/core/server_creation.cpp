#include "commands/core/server_creation.h"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <mutex>
#include <system_error>
#include <vector>

#include "commands/core/core_catalogue.h"
#include "commands/core/core_install.h"
#include "commands/core/external_jar.h"
#include "commands/core/jar_upload.h"
#include "commands/core/new_server_files.h"
#include "commands/backup/backups.h"
#include "commands/files/server_properties.h"
#include "commands/files/worlds.h"
#include "commands/files/launch_settings.h"
#include "commands/models/core_types.h"
#include "commands/models/runtime_config.h"
#include "commands/mods/installed_mods.h"
#include "commands/mods/recommended_mods.h"
#include "commands/server/java.h"
#include "commands/server/launch_command.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/minecraft_versions.h"
#include "commands/storage/registry.h"
#include "commands/storage/server_folders.h"
#include "commands/storage/server_items.h"
#include "commands/storage/server_port.h"
#include "commands/storage/timestamps.h"
#include "common/env.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"
#include "common/utf8.h"
#include "platform/folder_handle.h"

namespace core {
namespace fs = std::filesystem;
namespace {

// The folder a path names, as written: "." and ".." folded, no separator at the end.
fs::path plain_folder_path(const fs::path& folder) {
  fs::path out = folder.lexically_normal();
  if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return out;
}

// The identity of the folder standing at a path (a link there followed, as a record may name its
// folder so), when one does.
std::optional<platform::FileIdentity> standing_folder(const fs::path& folder) {
  auto held = storage::hold_folder_if_present(folder);
  if (!held || !*held) return std::nullopt;
  auto info = (*held)->info({});
  if (!info) return std::nullopt;
  return info->identity;
}

// Another record's folder, by its path as written or by the folder that stands there (a link, a
// second name of one folder).
std::expected<void, std::string> check_folder_unused(const fs::path& folder, const std::vector<ServerInstance>& servers) {
  const fs::path wanted = plain_folder_path(folder);
  const std::optional<platform::FileIdentity> standing = standing_folder(folder);
  for (const auto& other : servers) {
    if (plain_folder_path(other.path) == wanted) return std::unexpected(std::string(kFolderInUseText));
    if (standing && standing_folder(other.path) == standing) return std::unexpected(std::string(kFolderInUseText));
  }
  return {};
}

RuntimeConfig new_runtime_config(const CreateServerRequest& request, const std::optional<std::string>& java) {
  RuntimeConfig config;
  config.javaPath = java;
  config.ramMb = request.ramMb;
  config.port = request.port;
  config.encoding = "UTF-8";
  config.jarName = std::string(kServerJarName);
  config.nogui = true;
  config.extraArgs = "";
  config.preTouchMemory = true;
  return config;
}

using platform::FolderHandle;
using platform::ItemType;

// What a chosen folder holds before the creation: nothing at all, an empty folder, a server (its
// files or a world, and nothing else), or the user's own other files.
enum class ChosenFolder { missing, empty, server, other };

// A folder holding one of these, or a sub-folder holding a level, is a server's when everything
// else it holds is a server's too.
constexpr std::string_view kServerFolderMarks[] = {"server.properties", "server.jar", "eula.txt", "start.bat",
                                                   "start.sh",          "run.bat",    "run.sh"};

std::expected<ChosenFolder, std::string> chosen_folder_kind(const fs::path& folder) {
  const std::optional<FolderHandle> held = TRY(storage::hold_folder_if_present(folder));
  if (!held) return ChosenFolder::missing;  // a file there fails where the folder is made, as it did
  auto listing = held->list();
  if (!listing) return std::unexpected(common::error_text(listing.error()));
  if (listing->empty()) return ChosenFolder::empty;
  // A marker among the user's own files (a "run.sh" on a desktop, a "server.jar" among downloads)
  // makes no server of the folder: the server goes into a folder of its own inside it.
  const std::string level = storage::level_name_of(*held);
  bool marked = false;
  for (const platform::ListedItem& item : *listing) {
    const bool world = item.type == ItemType::folder && files::holds_level(*held, item.name);
    if (!world && !storage::is_server_item(item.name, level)) return ChosenFolder::other;
    if (world || std::ranges::find(kServerFolderMarks, item.name) != std::end(kServerFolderMarks)) marked = true;
  }
  return marked ? ChosenFolder::server : ChosenFolder::other;
}

// The server's own folder inside a folder of the user's: named after the server, with "(1)" …
// when something already stands there, as the default folders are.
fs::path server_sub_folder(const fs::path& chosen, std::string_view name) {
  const std::string base = storage::server_folder_name(name);
  auto held = storage::hold_folder_if_present(chosen);
  for (int n = 0; n <= 9999; ++n) {
    std::string candidate = n == 0 ? base : fmt::format("{}({})", base, n);
    if (!held || !*held || (*held)->info(candidate).value_or(platform::ItemInfo{}).type == ItemType::none) {
      return chosen / candidate;
    }
  }
  return chosen / fmt::format("{}({})", base, storage::timestamp_text());
}

// The valid `server-port` of the folder's server.properties, if it has one.
std::expected<std::optional<std::uint16_t>, std::string> properties_port(const FolderHandle& held, bool* has_file = nullptr) {
  auto entry = storage::read_port_entry(held);
  if (!entry) return std::unexpected(fmt::format("server.properties를 읽지 못했습니다: {}", entry.error()));
  if (has_file) *has_file = entry->has_value();
  if (!*entry) return std::nullopt;
  return (*entry)->port;
}

// An adopted server's folder: what it keeps, and where the files the creation replaces went.
struct Adoption {
  std::optional<std::uint16_t> port;  // the valid `server-port` its server.properties holds
  bool has_properties = false;
  bool eula_accepted = false;
  std::optional<std::string> world_backup;  // the path of the world's backup
  fs::path moved_to;                        // "backups/adopted-{stamp}", when a file went there
  std::vector<std::string> moved;
  // The old launcher's own JVM flags: carried into the launch settings when each is a plain
  // word, else named in the notice as left in the moved launcher.
  std::string launcher;
  std::vector<std::string> jvm_flags;
  bool flags_carried = false;
};

// The files the creation writes over, moved aside first: the launch settings and scripts, the
// core's description, and the JAR where the core step brings one (an installer core's comes from
// the user's own run of its installer).
std::vector<std::string_view> replaced_files(std::string_view core) {
  std::vector<std::string_view> names{files::kStartScriptName, "start.sh", kRuntimeConfigFileName, kCoreMetadataFileName};
  if (core_row(core).provision != JarProvision::Installer) names.push_back(kServerJarName);
  return names;
}

// A failed creation puts the moved files back in their places, over what it wrote there.
std::expected<void, std::string> restore_adopted_files(const fs::path& folder, const Adoption& adoption) {
  if (adoption.moved_to.empty()) return {};
  const FolderHandle held = TRY(storage::hold_folder(folder));
  const FolderHandle aside = TRY(storage::open_folder(held, adoption.moved_to));
  for (const std::string& name : adoption.moved) {
    if (std::error_code ec = aside.rename(name, held, name, platform::RenameMode::replace)) {
      return std::unexpected(storage::step_error_text(ec, aside.path_of(name)));
    }
  }
  return storage::remove_entry(held, adoption.moved_to);
}

bool eula_accepts(const FolderHandle& folder) {
  auto bytes = storage::read_managed_file(folder, kEulaFileName, storage::kPropertiesReadLimit);
  if (!bytes || !*bytes) return false;
  const storage::PropertyMap entries = storage::parse_server_properties(**bytes);
  auto eula = entries.find("eula");
  return eula != entries.end() && common::ascii_lower(eula->second) == "true";
}

// The old launcher's java line: the words between the java program and "-jar", where the
// launcher has one. Continued lines ("\" in a shell script, "^" in a batch file) read as one.
std::vector<std::string> launcher_jvm_words(std::string_view text) {
  std::vector<std::string> lines{""};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      std::string& line = lines.back();
      while (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && (line.back() == '\\' || line.back() == '^')) {
        line.back() = ' ';
      } else {
        lines.emplace_back();
      }
    } else {
      lines.back() += c;
    }
  }
  for (const std::string& line : lines) {
    std::vector<std::string> words = split_extra_args(line);
    auto program = std::ranges::find_if(words, [](const std::string& word) {
      std::string name = common::ascii_lower(fs::path(word).filename().string());
      return name == "java" || name == "java.exe" || name == "javaw.exe";
    });
    if (program == words.end()) continue;
    auto jar = std::find(program, words.end(), "-jar");
    if (jar == words.end()) continue;
    return {program + 1, jar};
  }
  return {};
}

// What the launch settings set themselves: memory, pre-touch and the encoding.
bool is_settings_flag(std::string_view flag) {
  return flag.starts_with("-Xms") || flag.starts_with("-Xmx") || flag == "-XX:+AlwaysPreTouch" ||
         flag.starts_with("-Dfile.encoding=");
}

// A flag the settings' extra arguments take as it is: nothing a shell would expand or quote.
bool is_plain_flag(std::string_view flag) {
  return std::ranges::all_of(flag, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("+-=:._/,%@").find(c) != std::string_view::npos;
  });
}

// The old launcher's own flags, read before it is moved aside; a launcher that cannot be read
// has none to carry.
void read_launcher_flags(const FolderHandle& held, Adoption& adoption) {
  for (std::string_view name : {std::string_view("start.sh"), files::kStartScriptName}) {
    auto text = storage::read_managed_file(held, name, storage::kPropertiesReadLimit);
    if (!text || !*text) continue;
    std::vector<std::string> flags;
    for (std::string& word : launcher_jvm_words(**text)) {
      if (!is_settings_flag(word)) flags.push_back(std::move(word));
    }
    if (flags.empty()) return;
    adoption.launcher = std::string(name);
    adoption.flags_carried = std::ranges::all_of(flags, is_plain_flag);
    adoption.jvm_flags = std::move(flags);
    return;
  }
}

// Before anything is written into an existing server's folder: its port and EULA read, its world
// backed up, and the files the creation replaces moved into "backups/adopted-{stamp}".
std::expected<Adoption, std::string> adopt_server_folder(const fs::path& folder, const std::string& id,
                                                         std::string_view core) {
  Adoption adoption;
  const FolderHandle held = TRY(storage::hold_folder(folder));
  auto port = properties_port(held, &adoption.has_properties);
  if (!port) return std::unexpected(fmt::format("서버 기본 파일 생성에 실패했습니다: {}", port.error()));
  adoption.port = *port;
  adoption.eula_accepted = eula_accepts(held);

  read_launcher_flags(held, adoption);

  const std::string level = TRY(files::level_name(folder));
  if (TRY(storage::item_info(held, level)).type == ItemType::folder) {
    auto backup = backup::back_up_folder(id, folder, backup::kKinds[3], true);
    if (!backup) return std::unexpected(fmt::format("기존 월드를 백업하지 못해 서버를 만들지 않았습니다: {}", backup.error()));
    adoption.world_backup = backup->path;
  }

  std::vector<std::string_view> present;
  for (std::string_view name : replaced_files(core)) {
    if (TRY(storage::item_info(held, name)).type != ItemType::none) present.push_back(name);
  }
  if (present.empty()) return adoption;
  const std::string stamp = storage::timestamp_text();
  for (int n = 0; adoption.moved_to.empty(); ++n) {
    fs::path candidate = fs::path("backups") / (n == 0 ? fmt::format("adopted-{}", stamp) : fmt::format("adopted-{}({})", stamp, n));
    if (TRY(storage::item_info(held, candidate)).type == ItemType::none) adoption.moved_to = std::move(candidate);
  }
  const FolderHandle aside = TRY(storage::make_folder(held, adoption.moved_to));
  for (std::string_view name : present) {
    if (std::error_code ec = held.rename(name, aside, name, platform::RenameMode::no_replace)) {
      (void)restore_adopted_files(folder, adoption);
      return std::unexpected(fmt::format("서버 기본 파일 생성에 실패했습니다: {} 파일을 {}에 옮기지 못했습니다: {}", name,
                                         storage::path_text(held.path_of(adoption.moved_to)),
                                         storage::step_error_text(ec, held.path_of(name))));
    }
    adoption.moved.emplace_back(name);
  }
  return adoption;
}

std::expected<void, std::string> write_base_files(const fs::path& folder, const CreateServerRequest& request,
                                                  const RuntimeConfig& config, const std::optional<Adoption>& adoption) {
  (void)TRY(storage::hold_new_folder(folder));
  TRY(storage::ensure_server_folders(folder, request.core));
  if (!adoption || !adoption->has_properties) {
    TRY(write_new_server_properties(folder, config.port));
  } else if (!adoption->port) {
    // The owner's file stays as it is but for the port, through the careful save and its copy.
    TRY(files::save_properties_port(TRY(storage::hold_folder(folder)), config.port));
  }
  if (!adoption || !adoption->eula_accepted) TRY(write_eula_file(folder));
  TRY(files::write_runtime_config(folder, config));
  TRY(files::write_start_script(folder, config));
  return {};
}

// What the reply says of an adopted folder or a sub-folder made inside the user's own.
std::string creation_message(const fs::path& folder, bool sub_folder, const std::optional<Adoption>& adoption,
                             std::uint16_t port, std::string_view minecraft_version) {
  std::vector<std::string> parts;
  if (sub_folder) {
    parts.push_back(fmt::format("선택한 폴더에 다른 파일이 있어 그 안의 새 폴더에 서버를 만들었습니다: {}", storage::path_text(folder)));
  }
  if (adoption) {
    if (adoption->port) {
      parts.push_back(fmt::format("기존 server.properties를 그대로 두고 그 안의 포트({})를 사용합니다.", port));
    } else if (adoption->has_properties) {
      parts.push_back(fmt::format("기존 server.properties의 다른 설정은 그대로 두고 server-port 값만 {}(으)로 저장했습니다(이전 파일은 backups/properties에 있습니다).", port));
    }
    if (adoption->eula_accepted) parts.push_back("기존 eula.txt를 그대로 두었습니다.");
    if (!adoption->moved.empty()) {
      std::string names;
      for (const std::string& name : adoption->moved) names += (names.empty() ? "" : ", ") + name;
      parts.push_back(fmt::format("새로 만든 {} 파일의 이전 파일은 {}에 옮겨 두었습니다.", names,
                                  storage::path_text(folder / adoption->moved_to)));
    }
    if (!adoption->jvm_flags.empty()) {
      std::string flags;
      for (const std::string& flag : adoption->jvm_flags) flags += (flags.empty() ? "" : " ") + flag;
      if (adoption->flags_carried) {
        parts.push_back(fmt::format("이전 {}의 JVM 옵션 {}을(를) 실행 설정의 추가 JVM 옵션으로 옮겼습니다.", adoption->launcher, flags));
      } else {
        parts.push_back(fmt::format("이전 {}의 JVM 옵션 {}은(는) 그대로 옮길 수 없어 실행 설정에 넣지 않았습니다: {}에 있습니다.",
                                    adoption->launcher, flags,
                                    storage::path_text(folder / adoption->moved_to / adoption->launcher)));
      }
    }
    if (adoption->world_backup) {
      parts.push_back(fmt::format("기존 월드를 {}에 백업했습니다. 처음 시작할 때 월드가 Minecraft {} 형식으로 변환될 수 있습니다.",
                                  *adoption->world_backup, minecraft_version));
    }
  }
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : " ") + part;
  return out;
}

ServerInstance new_server_record(std::string id, const std::string& name, const fs::path& folder,
                                 const CreateServerRequest& request, const std::optional<std::string>& java) {
  ServerInstance server;
  server.id = std::move(id);
  server.name = name;
  server.path = folder.string();
  server.minecraftVersion = request.minecraftVersion;
  server.core = request.core;
  server.coreDisplayName = std::string(core_display_name(request.core));
  server.ramMb = request.ramMb;
  server.port = request.port;
  server.status = std::string(ServerStatus::stopped);
  server.javaPath = java;
  server.createdAt = storage::now_rfc3339();
  server.lastStartedAt = std::nullopt;
  server.autoUpdate = false;
  server.updateNotifications = true;
  return server;
}

std::expected<std::string, std::string> checked_fabric_loader(const std::string& version) {
  std::string trimmed(common::trim(version));
  if (!storage::is_plain_version(trimmed))
    return std::unexpected(std::string("모드팩의 Fabric Loader 버전 형식이 올바르지 않습니다."));
  return trimmed;
}

std::expected<void, std::string> install_core(const AppHandle& app, const ServerInstance& server,
                                              const CreateServerRequest& request) {
  const CoreRow& row = core_row(request.core);
  switch (row.provision) {
    case JarProvision::UserJar:
      if (request.externalJarBytes)
        return install_external_jar_bytes(server, request.externalJarFileName.value_or(std::string(kServerJarName)),
                                          *request.externalJarBytes);
      if (request.externalJarPath) return install_external_jar_path(server, *request.externalJarPath);
      return std::unexpected(std::string("외부 코어 JAR 경로가 필요합니다."));
    case JarProvision::Installer:
      return write_installer_core_metadata(server);
    case JarProvision::AutomaticDownload:
    case JarProvision::Refused:
      break;
  }
  // A modpack names the exact Fabric loader its server needs.
  if (row.family == CoreFamily::Fabric && request.coreVersion) {
    auto loader = TRY(checked_fabric_loader(*request.coreVersion));
    return resolve_fabric_server_jar(app, server, loader);
  }
  return install_core_jar(app, server);
}

// One creation at a time: each chooses its name and folder from the registry and the disk, and
// the record only enters the registry at the very end.
std::mutex& creation_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::optional<std::string> pick_java_among(std::span<const JavaInstallation> installations,
                                           std::uint32_t required_major) {
  // The required major; without one, the lowest newer major the launch check still accepts (a new
  // Paper 1.21.4 server otherwise got no Java and fell back to an older one on PATH).
  std::optional<std::uint32_t> major;
  const std::optional<std::uint32_t> newest = server::newest_allowed_java_major(required_major);
  for (const auto& candidate : installations) {
    const std::uint32_t found = candidate.majorVersion;
    if (found == required_major) {
      major = found;
      break;
    }
    if (found > required_major && (!newest || found <= *newest) && (!major || found < *major)) major = found;
  }
  if (!major) return std::nullopt;
  // The first of the best rank: a real installation before a shim, then the shorter path.
  const JavaInstallation* chosen = nullptr;
  server::JavaCandidateRank best;
  for (const auto& candidate : installations) {
    if (candidate.majorVersion != *major) continue;
    auto rank = server::java_candidate_rank(candidate);
    if (chosen == nullptr || rank < best) {
      chosen = &candidate;
      best = rank;
    }
  }
  if (chosen == nullptr) return std::nullopt;
  return chosen->path;
}

std::expected<fs::path, std::string> server_folder_from_request(std::string_view typed) {
  if (typed == "~" || typed.starts_with("~/")) {
    auto home = common::env_value("HOME");
    if (!home || home->empty()) return std::unexpected(std::string(kRelativeFolderText));
    return fs::path(*home) / fs::path(typed.substr(typed == "~" ? 1 : 2));
  }
  fs::path folder(typed);
  if (!folder.is_absolute()) return std::unexpected(std::string(kRelativeFolderText));
  return folder;
}

std::expected<ChosenFolderInfo, std::string> inspect_server_folder(std::string_view typed) {
  ChosenFolderInfo info;
  const fs::path folder = TRY(server_folder_from_request(typed));
  switch (TRY(chosen_folder_kind(folder))) {
    case ChosenFolder::missing: info.kind = "missing"; break;
    case ChosenFolder::empty: info.kind = "empty"; break;
    case ChosenFolder::other: info.kind = "other"; break;
    case ChosenFolder::server:
      info.kind = "server";
      info.port = TRY(properties_port(TRY(storage::hold_folder(folder))));
      break;
  }
  return info;
}

std::optional<std::string> pick_java_for_version(std::string_view minecraft_version) {
  auto installations = server::detect_java_versions();
  return pick_java_among(installations, server::required_java_major(minecraft_version));
}

namespace {

// What the folder's content links that are not followed (an adopted folder's) tell the user, of
// `only` or of all; none when there are none.
std::optional<std::string> unfollowed_link_notice(const fs::path& folder, std::string_view only = {}) {
  auto held = storage::hold_folder(folder);
  if (!held) return std::nullopt;
  std::vector<std::string> names = storage::unfollowed_links(*held);
  if (!only.empty()) std::erase_if(names, [&](const std::string& name) { return name != only; });
  if (names.empty()) return std::nullopt;
  return storage::unfollowed_links_notice(names);
}

// The recommended mods failed, not the core: the text names the step and its service's reason,
// and how to make the server without them.
std::string recommended_mods_failure(std::string_view reason) {
  if (reason.ends_with('.')) reason.remove_suffix(1);
  return fmt::format("추천 모드 설치에 실패해 서버를 만들지 않았습니다: {}. '기본 추천 모드 자동 설치'를 끄면 추천 모드 없이 만들 수 있습니다.",
                     reason);
}

// The recommended Fabric mods inside their transaction; the installed list is not used further.
// A failure's text is the whole reply.
std::expected<void, std::string> install_recommended(const ServerInstance& server) {
  // An adopted mods that is a link not followed stays as it was; the mods cannot go into it.
  if (auto unfollowed = unfollowed_link_notice(server.path, "mods")) return std::unexpected(*unfollowed);
  auto transaction = mods::backup_mods_for_install(server.path);
  if (!transaction) return std::unexpected(recommended_mods_failure(transaction.error()));
  auto installed = mods::install_recommended_mods(server, *transaction);
  if (installed) return {};
  // A restore that failed too says so in its own words: the mods folder is not as it was.
  if (auto restored = mods::restore_mods_folder(server.path, *transaction); !restored) {
    return std::unexpected(mods::failed_rollback_text(installed.error(), restored.error()));
  }
  return std::unexpected(recommended_mods_failure(installed.error()));
}

}  // namespace

std::expected<ServerInstance, std::string> create_server(const AppHandle& app, const CreateServerRequest& request) {
  return TRY(create_server_reporting(app, request)).server;
}

std::expected<CreatedServer, std::string> create_server_reporting(const AppHandle& app, const CreateServerRequest& request) {
  // A JAR the page uploaded for this creation is the program's own file: gone once it ends.
  const UploadedJarRelease uploaded(request.externalJarPath);
  if (!request.eulaAccepted) return std::unexpected(std::string(kEulaRequiredText));
  // Refused before anything is written, with the launch settings' own texts; the files written
  // below would otherwise carry settings that no later save accepts.
  TRY(files::check_memory_and_port(request.ramMb, request.port));

  std::lock_guard one_at_a_time(creation_mutex());
  std::string name = storage::server_name_or_default(request.name);
  auto servers = TRY(storage::load_servers());

  fs::path folder;
  ChosenFolder kind = ChosenFolder::missing;
  bool sub_folder = false;
  if (request.folderPath && !common::is_blank(*request.folderPath)) {
    name = storage::unique_server_name(name, servers);
    folder = TRY(server_folder_from_request(*request.folderPath));
    // Two records on one folder would share every file, and deleting one would take the other.
    TRY(check_folder_unused(folder, servers));
    kind = TRY(chosen_folder_kind(folder));
    // A folder of the user's own files (a desktop, a downloads folder) gets the server in a folder
    // of its own inside it: the server's full deletion then takes that folder, not the user's.
    if (kind == ChosenFolder::other) {
      folder = server_sub_folder(folder, name);
      kind = ChosenFolder::missing;
      sub_folder = true;
      TRY(check_folder_unused(folder, servers));
    }
  } else {
    auto [chosen_name, chosen_folder] = TRY(storage::new_server_name_and_folder(name));
    name = std::move(chosen_name);
    folder = std::move(chosen_folder);
  }

  std::string id = storage::make_timestamped_id(name);
  // A folder that stood before (or one that cannot be looked at) is never removed by a failure.
  const auto standing = storage::hold_folder_if_present(folder);
  const bool keep = !standing || standing->has_value();
  // An existing server's folder keeps what it has; its world is backed up before a byte is written.
  std::optional<Adoption> adoption;
  if (kind == ChosenFolder::server) adoption = TRY(adopt_server_folder(folder, id, request.core));  // texts of their own
  const std::uint16_t port = adoption && adoption->port ? *adoption->port : request.port;
  auto failed = [&](std::string text) -> std::unexpected<std::string> {
    remove_failed_server_folder(folder, keep);
    if (adoption) {
      if (auto restored = restore_adopted_files(folder, *adoption); !restored) {
        text += fmt::format("\n옮겨 둔 파일을 되돌리지 못했습니다: {} (파일 위치: {})", restored.error(),
                            storage::path_text(folder / adoption->moved_to));
      }
    }
    return std::unexpected(std::move(text));
  };
  const std::optional<std::string> java = pick_java_for_version(request.minecraftVersion);
  RuntimeConfig config = new_runtime_config(request, java);
  config.port = port;
  if (adoption && adoption->flags_carried) {
    for (const std::string& flag : adoption->jvm_flags) config.extraArgs += (config.extraArgs.empty() ? "" : " ") + flag;
  }

  if (auto written = write_base_files(folder, request, config, adoption); !written) {
    return failed(fmt::format("서버 기본 파일 생성에 실패했습니다: {}", written.error()));
  }

  ServerInstance server = new_server_record(std::move(id), name, folder, request, java);
  server.port = port;
  if (auto installed = install_core(app, server, request); !installed) {
    return failed(fmt::format("서버 코어 설치에 실패했습니다: {}", installed.error()));
  }
  const bool fabric = core_row(server.core).family == CoreFamily::Fabric;
  if (fabric && request.installRecommendedMods) {
    if (auto installed = install_recommended(server); !installed) return failed(installed.error());
  }

  CreatedServer created{TRY(storage::upsert_server(server)), {}};
  created.message = creation_message(folder, sub_folder, adoption, port, request.minecraftVersion);
  if (auto unfollowed = unfollowed_link_notice(folder)) created.message += (created.message.empty() ? "" : " ") + *unfollowed;
  return created;
}

}  // namespace core
