#include "commands/core/server_creation.h"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/core/core_catalogue.h"
#include "commands/core/core_install.h"
#include "commands/core/external_jar.h"
#include "commands/core/jar_upload.h"
#include "commands/core/launcher_flags.h"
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
#include "commands/storage/adoption_record.h"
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
#include "common/winpath.h"
#include "platform/folder_handle.h"
#include "platform/user_folders.h"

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

// What a chosen folder holds before the creation: nothing at all, an empty folder, an existing
// server, or the user's own other files (or it is one of the user's own places).
enum class ChosenFolder { missing, empty, server, other };

// A folder holding one of these, or a sub-folder holding a level, is a server's when everything
// else it holds is a server's too.
constexpr std::string_view kServerFolderMarks[] = {"server.properties", "server.jar", "eula.txt", "start.bat",
                                                   "start.sh",          "run.bat",    "run.sh"};
// The launchers whose java line names the server's JAR, whatever that JAR is called.
constexpr std::string_view kLauncherNames[] = {"start.sh", "start.bat", "run.sh", "run.bat"};

struct FolderJudgement {
  ChosenFolder kind = ChosenFolder::missing;
  // The home, a folder above it or one of the user's standard folders: never a server's folder.
  bool user_place = false;
  // Of an existing server: the top-level items judged the server's, and the JARs its launchers
  // name. Of another folder: what stands in the way, none of which the server uses.
  std::vector<std::string> server_items, launcher_items, in_the_way;
};

// The home, a folder above it, or one of the user's standard folders (Desktop, "바탕화면" …): by
// the folder standing there, and for a folder not there yet by its path as written.
bool is_user_place(const fs::path& folder, const std::optional<FolderHandle>& held) {
  const std::optional<fs::path> home = platform::home_folder();
  if (!home) return false;
  const fs::path written = plain_folder_path(folder);
  std::optional<fs::path> real;
  if (held) {
    if (auto resolved = held->real_path()) real = std::move(*resolved);
  }
  const std::optional<fs::path> real_home = storage::real_folder(*home);
  if (storage::path_is_within(plain_folder_path(*home), written)) return true;
  if (real && real_home && storage::path_is_within(*real_home, *real)) return true;
  for (const fs::path& place : platform::standard_user_folders()) {
    if (plain_folder_path(place) == written) return true;
    if (real && storage::real_folder(place) == real) return true;
  }
  return false;
}

// The JARs at the folder's top that its launchers start with "-jar".
std::vector<std::string> launcher_named_jars(const FolderHandle& held) {
  std::vector<std::string> jars;
  for (std::string_view launcher : kLauncherNames) {
    auto text = storage::read_managed_file(held, launcher, storage::kPropertiesReadLimit);
    if (!text || !*text) continue;
    const std::string jar = launcher_java_line(**text).jar;
    if (jar.empty() || !common::winpath::is_single_normal_component(jar)) continue;
    if (storage::item_info(held, jar).value_or(platform::ItemInfo{}).type != ItemType::file) continue;
    if (std::ranges::find(jars, jar) == jars.end()) jars.push_back(jar);
  }
  return jars;
}

// The settings file of the chosen core: a proxy keeps its own.
std::string_view own_settings_file(std::string_view core) { return storage::port_place(core).name; }

// An existing server's folder holds the chosen core's own settings or the world of its level; it
// is then adopted whatever else it holds (a JAR under its release name, the owner's photos),
// and what is not the server's stays untouched. Without either, a folder is a server's (one never
// started) when all it holds is a server's, one of them a marker; a marker among the user's own
// files makes no server of the folder. The user's own places never hold a server directly.
std::expected<FolderJudgement, std::string> chosen_folder_kind(const fs::path& folder, std::string_view core) {
  FolderJudgement judged;
  const std::optional<FolderHandle> held = TRY(storage::hold_folder_if_present(folder));
  judged.user_place = is_user_place(folder, held);
  if (!held) {  // a file there fails where the folder is made, as it did
    if (judged.user_place) judged.kind = ChosenFolder::other;
    return judged;
  }
  auto listing = held->list();
  if (!listing) return std::unexpected(common::error_text(listing.error()));
  std::ranges::sort(*listing, std::less<>(), &platform::ListedItem::name);
  if (judged.user_place) {
    judged.kind = ChosenFolder::other;
    for (const platform::ListedItem& item : *listing) judged.in_the_way.push_back(item.name);
    return judged;
  }
  if (listing->empty()) {
    judged.kind = ChosenFolder::empty;
    return judged;
  }
  const storage::ServerItems items(*held);
  const std::string& level = items.level();
  const bool proxy = is_proxy(core_row(core));
  const bool settings = TRY(storage::item_info(*held, own_settings_file(core))).type == ItemType::file;
  const bool world = !proxy && TRY(storage::item_info(*held, level)).type == ItemType::folder && files::holds_level(*held, level);
  judged.launcher_items = launcher_named_jars(*held);
  bool marked = false;
  for (const platform::ListedItem& item : *listing) {
    const bool level_folder = item.type == ItemType::folder && files::holds_level(*held, item.name);
    if (level_folder || items.is_server_item(item.name)) {
      judged.server_items.push_back(item.name);
      marked = marked || level_folder || std::ranges::find(kServerFolderMarks, item.name) != std::end(kServerFolderMarks);
    } else if (std::ranges::find(judged.launcher_items, item.name) == judged.launcher_items.end()) {
      judged.in_the_way.push_back(item.name);
    }
  }
  if (settings || world || (marked && judged.in_the_way.empty())) {
    judged.kind = ChosenFolder::server;
    judged.in_the_way.clear();
    return judged;
  }
  judged.kind = ChosenFolder::other;
  // Nothing but a server's items, and none of them a marker: all of it is in the way.
  if (judged.in_the_way.empty()) {
    for (const platform::ListedItem& item : *listing) judged.in_the_way.push_back(item.name);
  }
  return judged;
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

// The valid `server-port` of the folder's server.properties (a proxy's port of its own settings
// file, for the `core`), if it has one.
std::expected<std::optional<std::uint16_t>, std::string> properties_port(const FolderHandle& held, std::string_view core = {},
                                                                         bool* has_file = nullptr) {
  auto entry = storage::read_server_port_entry(held, core);
  if (!entry) return std::unexpected(entry.error());
  if (has_file) *has_file = entry->has_value();
  if (!*entry) return std::nullopt;
  return (*entry)->port;
}

// An adopted server's folder: what it keeps, and where the files the creation replaces went.
struct Adoption {
  std::optional<std::uint16_t> port;  // the valid `server-port` its server.properties holds
  bool has_properties = false;
  storage::PortPlace settings;  // server.properties, or a proxy's own settings file
  bool eula_accepted = false;
  std::optional<std::string> world_backup;  // the path of the world's backup
  fs::path moved_to;                        // "backups/adopted-{stamp}", when a file went there
  std::vector<std::string> moved;
  // The old launcher's own JVM flags: those of the carried options' table go into the launch
  // settings, the rest are named in the notice as left in the moved launcher.
  std::string launcher;
  SortedLauncherFlags flags;
  // What the judge took for the server's, for the adoption's record.
  std::vector<std::string> server_items, launcher_items;
};

// The files the creation writes over, moved aside first: the launch settings and scripts, the
// core's description, and the JAR where the core step brings one (an installer core's comes from
// the user's own run of its installer).
std::vector<std::string_view> replaced_files(std::string_view core) {
  std::vector<std::string_view> names{files::kStartScriptName, "start.sh", kRuntimeConfigFileName, kCoreMetadataFileName};
  if (core_row(core).provision != JarProvision::Installer) names.push_back(kServerJarName);
  return names;
}

// The modpack installer's record of a server's pack (its list names files a full deletion takes).
constexpr std::string_view kFoundModpackRecord = "quellorin-modpack.json";

// How many of the items in a chosen folder's way a notice names.
constexpr std::size_t kNamedItems = 5;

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

// The old launcher's own flags, read before it is moved aside; a launcher that cannot be read
// has none to carry.
void read_launcher_flags(const FolderHandle& held, Adoption& adoption) {
  for (std::string_view name : {std::string_view("start.sh"), files::kStartScriptName}) {
    auto text = storage::read_managed_file(held, name, storage::kPropertiesReadLimit);
    if (!text || !*text) continue;
    SortedLauncherFlags flags = sort_launcher_flags(launcher_java_line(**text).jvm_words);
    if (flags.carried.empty() && flags.left_out.empty()) return;
    adoption.launcher = std::string(name);
    adoption.flags = std::move(flags);
    return;
  }
}

// Before anything is written into an existing server's folder: its port and EULA read, its world
// backed up, and the files the creation replaces moved into "backups/adopted-{stamp}".
std::expected<Adoption, std::string> adopt_server_folder(const fs::path& folder, const std::string& id,
                                                         std::string_view core, FolderJudgement judged) {
  Adoption adoption;
  adoption.server_items = std::move(judged.server_items);
  adoption.launcher_items = std::move(judged.launcher_items);
  const FolderHandle held = TRY(storage::hold_folder(folder));
  adoption.settings = storage::port_place(core);
  auto port = properties_port(held, core, &adoption.has_properties);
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
  // A modpack record the folder came with is not the program's: its list would name what a full
  // deletion removes.
  if (TRY(storage::item_info(held, kFoundModpackRecord)).type != ItemType::none) {
    present.push_back(kFoundModpackRecord);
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
  const FolderHandle held = TRY(storage::hold_new_folder(folder));
  TRY(storage::ensure_server_folders(folder, request.core));
  // A proxy reads no server.properties: its own settings file stands in its place.
  const bool proxy = is_proxy(core_row(request.core));
  if (!adoption || !adoption->has_properties) {
    if (proxy) {
      TRY(write_new_proxy_settings(held, request.core, config.jarName, config.port));
    } else {
      TRY(write_new_server_properties(folder, config.port));
    }
  } else if (!adoption->port) {
    // The owner's file stays as it is but for the port, through the careful save and its copy.
    TRY(storage::save_server_port(held, request.core, config.port, config.jarName));
  }
  if (!adoption || !adoption->eula_accepted) TRY(write_eula_file(folder));
  TRY(files::write_runtime_config(folder, config));
  TRY(files::write_start_script(folder, config));
  return {};
}

// A new proxy's first settings were the program's copy while its JAR was not there: once the core
// step has put the JAR in place they are the default that this very JAR carries, as the proxy
// would have written them itself. An adopted folder's own file stays as it is.
std::expected<void, std::string> take_jar_proxy_settings(const fs::path& folder, const CreateServerRequest& request,
                                                         const RuntimeConfig& config, const std::optional<Adoption>& adoption) {
  if (!is_proxy(core_row(request.core)) || (adoption && adoption->has_properties)) return {};
  return write_new_proxy_settings(TRY(storage::hold_folder(folder)), request.core, config.jarName, config.port);
}

// Up to five of the names, then the count of the rest: "a.png, b.png 외 3개".
std::string named_items(const std::vector<std::string>& names) {
  std::string out = common::join_texts(std::span(names).first(std::min(names.size(), kNamedItems)), ", ");
  if (names.size() > kNamedItems) out += fmt::format(" 외 {}개", names.size() - kNamedItems);
  return out;
}

// What the reply says of an adopted folder or of a sub-folder made inside the chosen one
// (`chosen`: how that folder was judged).
std::string creation_message(const fs::path& folder, const std::optional<FolderJudgement>& chosen,
                             const std::optional<Adoption>& adoption, std::uint16_t port, std::string_view minecraft_version) {
  std::vector<std::string> parts;
  if (chosen) {
    const std::string path = storage::path_text(folder);
    parts.push_back(chosen->user_place ? fmt::format("선택한 폴더는 홈 폴더나 사용자 폴더여서 그 안의 새 폴더에 서버를 만들었습니다: {}", path)
                                       : fmt::format("선택한 폴더에 다른 파일이 있어 그 안의 새 폴더에 서버를 만들었습니다: {}", path));
    if (!chosen->in_the_way.empty()) {
      parts.push_back(fmt::format("선택한 폴더에 있던 {}은(는) 하나도 사용하지 않았습니다.", named_items(chosen->in_the_way)));
    }
  }
  if (adoption) {
    const std::string_view file = adoption->settings.name;
    if (adoption->port) {
      parts.push_back(fmt::format("기존 {}{} 그대로 두고 그 안의 포트({})를 사용합니다.", file,
                                  common::particle_after(file, common::Particle::object), port));
    } else if (adoption->has_properties) {
      parts.push_back(fmt::format("기존 {}의 다른 설정은 그대로 두고 {} 값만 {}(으)로 저장했습니다(이전 파일은 backups/properties에 있습니다).",
                                  file, adoption->settings.key, port));
    }
    if (adoption->eula_accepted) parts.push_back("기존 eula.txt를 그대로 두었습니다.");
    std::vector<std::string> replaced;
    for (const std::string& name : adoption->moved) {
      if (name != kFoundModpackRecord) replaced.push_back(name);
    }
    if (!replaced.empty()) {
      parts.push_back(fmt::format("새로 만든 {} 파일의 이전 파일은 {}에 옮겨 두었습니다.", common::join_texts(replaced, ", "),
                                  storage::path_text(folder / adoption->moved_to)));
    }
    if (replaced.size() != adoption->moved.size()) {
      parts.push_back(fmt::format("폴더에 있던 {}은(는) 사용하지 않고 {}에 옮겨 두었습니다.", kFoundModpackRecord,
                                  storage::path_text(folder / adoption->moved_to)));
    }
    if (!adoption->flags.carried.empty()) {
      parts.push_back(fmt::format("이전 {}의 JVM 옵션 {}을(를) 실행 설정의 추가 JVM 옵션으로 옮겼습니다.", adoption->launcher,
                                  common::join_texts(adoption->flags.carried, " ")));
    }
    if (!adoption->flags.left_out.empty()) {
      parts.push_back(fmt::format("이전 {}의 JVM 옵션 {}은(는) 그대로 옮길 수 없어 실행 설정에 넣지 않았습니다: {}에 있습니다.",
                                  adoption->launcher, common::join_texts(adoption->flags.left_out, " "),
                                  storage::path_text(folder / adoption->moved_to / adoption->launcher)));
    }
    if (adoption->world_backup) {
      parts.push_back(fmt::format("기존 월드를 {}에 백업했습니다. 처음 시작할 때 월드가 Minecraft {} 형식으로 변환될 수 있습니다.",
                                  *adoption->world_backup, minecraft_version));
    }
  }
  return common::join_texts(parts, " ");
}

// The adoption's record of what it judged the server's, kept beside an earlier adoption's (a
// folder adopted again after its record left the list).
std::expected<void, std::string> record_adoption(const fs::path& folder, const Adoption& adoption) {
  const FolderHandle held = TRY(storage::hold_folder(folder));
  storage::AdoptionRecord record;
  if (auto earlier = storage::read_adoption_record(held); earlier && *earlier) record = std::move(**earlier);
  record.adoptedAt = storage::now_rfc3339();
  for (const auto& [names, into] : {std::pair{&adoption.server_items, &record.serverItems},
                                    std::pair{&adoption.launcher_items, &record.launcherItems}}) {
    for (const std::string& name : *names) {
      if (std::ranges::find(*into, name) == into->end()) into->push_back(name);
    }
  }
  return storage::write_adoption_record(held, record);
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
                                           const server::JavaRequirement& requirement) {
  // The required major; without one, the lowest newer major the launch check still accepts (a new
  // Paper 1.21.4 server otherwise got no Java and fell back to an older one on PATH).
  std::optional<std::uint32_t> major;
  const std::optional<std::uint32_t>& newest = requirement.newest;
  for (const auto& candidate : installations) {
    const std::uint32_t found = candidate.majorVersion;
    if (found == requirement.major) {
      major = found;
      break;
    }
    if (found > requirement.major && (!newest || found <= *newest) && (!major || found < *major)) major = found;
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

std::expected<ChosenFolderInfo, std::string> inspect_server_folder(std::string_view typed, std::string_view core) {
  ChosenFolderInfo info;
  const fs::path folder = TRY(server_folder_from_request(typed));
  const FolderJudgement judged = TRY(chosen_folder_kind(folder, core));
  switch (judged.kind) {
    case ChosenFolder::missing: info.kind = "missing"; break;
    case ChosenFolder::empty: info.kind = "empty"; break;
    case ChosenFolder::other: info.kind = "other"; break;
    case ChosenFolder::server:
      info.kind = "server";
      info.port = TRY(properties_port(TRY(storage::hold_folder(folder)), core));
      break;
  }
  info.userFolder = judged.user_place;
  for (std::size_t i = 0; i < judged.in_the_way.size() && i < kNamedItems; ++i) info.inTheWay.push_back(judged.in_the_way[i]);
  info.moreInTheWay = static_cast<std::uint32_t>(judged.in_the_way.size() - info.inTheWay.size());
  return info;
}

std::optional<std::string> pick_java_for_version(std::string_view core, std::string_view version) {
  auto installations = server::detect_java_versions();
  return pick_java_among(installations, server::server_java_requirement(core, version));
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
  FolderJudgement judged;
  std::optional<FolderJudgement> sub_folder_of;  // how the chosen folder was judged, when it got one
  if (request.folderPath && !common::is_blank(*request.folderPath)) {
    name = storage::unique_server_name(name, servers);
    folder = TRY(server_folder_from_request(*request.folderPath));
    // Two records on one folder would share every file, and deleting one would take the other.
    TRY(check_folder_unused(folder, servers));
    judged = TRY(chosen_folder_kind(folder, request.core));
    // A folder of the user's own files (a desktop, a downloads folder) gets the server in a folder
    // of its own inside it: the server's full deletion then takes that folder, not the user's.
    if (judged.kind == ChosenFolder::other) {
      folder = server_sub_folder(folder, name);
      sub_folder_of = std::exchange(judged, FolderJudgement{});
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
  if (judged.kind == ChosenFolder::server) {
    adoption = TRY(adopt_server_folder(folder, id, request.core, std::move(judged)));  // texts of their own
  }
  const std::uint16_t port = adoption && adoption->port ? *adoption->port : request.port;
  auto failed = [&](std::string text) -> std::unexpected<std::string> {
    remove_failed_server_folder(folder, keep, request.core);
    if (adoption) {
      if (auto restored = restore_adopted_files(folder, *adoption); !restored) {
        text += fmt::format("\n옮겨 둔 파일을 되돌리지 못했습니다: {} (파일 위치: {})", restored.error(),
                            storage::path_text(folder / adoption->moved_to));
      }
    }
    return std::unexpected(std::move(text));
  };
  const std::optional<std::string> java = pick_java_for_version(request.core, request.minecraftVersion);
  RuntimeConfig config = new_runtime_config(request, java);
  config.port = port;
  if (adoption) config.extraArgs = common::join_texts(adoption->flags.carried, " ");

  if (auto written = write_base_files(folder, request, config, adoption); !written) {
    return failed(fmt::format("서버 기본 파일 생성에 실패했습니다: {}", written.error()));
  }

  ServerInstance server = new_server_record(std::move(id), name, folder, request, java);
  server.port = port;
  if (auto installed = install_core(app, server, request); !installed) {
    return failed(fmt::format("서버 코어 설치에 실패했습니다: {}", installed.error()));
  }
  if (auto taken = take_jar_proxy_settings(folder, request, config, adoption); !taken) {
    return failed(fmt::format("서버 기본 파일 생성에 실패했습니다: {}", taken.error()));
  }
  const bool fabric = core_row(server.core).family == CoreFamily::Fabric;
  if (fabric && request.installRecommendedMods) {
    if (auto installed = install_recommended(server); !installed) return failed(installed.error());
  }

  if (adoption) {
    if (auto recorded = record_adoption(folder, *adoption); !recorded) {
      return failed(fmt::format("서버 기본 파일 생성에 실패했습니다: {}", recorded.error()));
    }
  }

  CreatedServer created{TRY(storage::upsert_server(server)), {}};
  created.message = creation_message(folder, sub_folder_of, adoption, port, request.minecraftVersion);
  if (auto unfollowed = unfollowed_link_notice(folder)) created.message += (created.message.empty() ? "" : " ") + *unfollowed;
  return created;
}

}  // namespace core
