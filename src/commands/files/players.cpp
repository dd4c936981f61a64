#include "commands/files/players.h"

#include <nlohmann/json.hpp>

#include "commands/models/stored_file.h"
#include "commands/storage/registry.h"
#include "common/try.h"
#include "json/members.h"

namespace files {
namespace fs = std::filesystem;

std::optional<PlayerEntry> read_player_entry(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto name = value.find("name");
  if (name == value.end() || !name->is_string()) return std::nullopt;
  auto id = value.find("uuid");
  if (id == value.end()) id = value.find("id");
  std::optional<std::string> uuid;
  if (id != value.end() && id->is_string()) uuid = id->get<std::string>();
  return PlayerEntry{name->get<std::string>(), std::move(uuid)};
}

std::vector<PlayerEntry> collect_player_list_entries(std::span<const nlohmann::json> elements) {
  std::vector<PlayerEntry> out;
  for (const auto& element : elements) {
    if (auto entry = read_player_entry(element)) out.push_back(std::move(*entry));
  }
  return out;
}

std::vector<PlayerEntry> read_player_file(const fs::path& path) {
  auto text = stored_file::read_text(path);
  if (!text) return {};
  auto document = json::parse(*text);
  if (!document || !document->is_array()) return {};
  return collect_player_list_entries(json::array_elements(*document));
}

std::expected<PlayerOverview, std::string> list_player_overview(std::string_view server_id) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const fs::path folder = server.path;
  return PlayerOverview{read_player_file(folder / "usercache.json"), read_player_file(folder / "ops.json"),
                        read_player_file(folder / "whitelist.json"), read_player_file(folder / "banned-players.json")};
}

}  // namespace files
