#pragma once

// The five recommended Fabric mods (Fabric API, Jade, Lithium, FerriteCore, spark) with their
// required dependencies, from the Modrinth API, into a server's `mods` folder, recorded in
// `modpack-lock.json`. All or nothing as a result: the first failure ends the run and what it
// wrote stays for the caller's rollback.

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/models/modpack_records.h"
#include "commands/models/server_instance.h"
#include "commands/storage/folder_transaction.h"

namespace mods {

inline constexpr std::uint64_t kModFileLimit = 268'435'456;  // 256 MiB

// Inside `transaction` (installed_mods.h's `backup_mods_for_install`), which keeps each file's name
// before it is written when `mods` is followed through a link.
std::expected<std::vector<ModInfo>, std::string> install_recommended_mods(const ServerInstance& server,
                                                                         storage::FolderTransaction& transaction);

// One work item of the installer.
struct ModInstallTask {
  std::string name;
  std::optional<std::string> project;
  std::optional<std::string> version;
  bool required = false;
  friend bool operator==(const ModInstallTask&, const ModInstallTask&) = default;
};

// The recommended mods in install order: (the name shown, the Modrinth project).
std::span<const std::pair<std::string, std::string>> recommended_mod_projects();

// Appends a task per (name, project) pair: no version, not required.
void clone_mod_pairs(std::span<const std::pair<std::string, std::string>> pairs, std::vector<ModInstallTask>& tasks);

// The first element whose "loaders" is an array holding "fabric"; "{}의 서버용 Fabric 파일을 찾지 못했습니다."
// with `name` otherwise.
std::expected<nlohmann::json, std::string> pick_fabric_version(const nlohmann::json& versions, std::string_view name);

}  // namespace mods
