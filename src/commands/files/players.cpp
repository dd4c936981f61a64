/*
 * Gathers a server's player lists into one overview. The server's record gives its folder, which
 * is held once while each file goes through read_player_file, then collect_player_list_entries and
 * read_player_entry. Unusable content shrinks or empties a list, while a refused read fails the
 * whole overview.
 */
#include "commands/files/players.h"

#include <nlohmann/json.hpp>

#include "commands/files/server_items.h"
#include "commands/models/stored_file.h"
#include "commands/storage/beneath.h"
#include "commands/storage/registry.h"
#include "common/try.h"
#include "common/utf8.h"
#include "json/members.h"

namespace files {
namespace fs = std::filesystem;

std::optional<PlayerEntry> read_player_entry(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto name = value.find("name");
  if (name == value.end() || !name->is_string()) return std::nullopt;
  auto id = value.find("uuid");
  // The fallback depends on the member being absent, not on its type: with "uuid": 5 and "id": "x"
  // the entry is kept without an id.
  if (id == value.end()) id = value.find("id");
  std::optional<std::string> uuid;
  if (id != value.end() && id->is_string()) uuid = id->get<std::string>();
  return PlayerEntry{name->get<std::string>(), std::move(uuid)};
}

std::vector<PlayerEntry> collect_player_list_entries(std::span<const nlohmann::json> elements) {
  std::vector<PlayerEntry> out;
  for (const auto& element : elements) {
    // An element that is not a player is skipped, so one bad entry does not cost the rest of the
    // list.
    if (auto entry = read_player_entry(element)) out.push_back(std::move(*entry));
  }
  return out;
}

std::expected<std::vector<PlayerEntry>, std::string> read_player_file(const platform::FolderHandle& server,
                                                                      const fs::path& name) {
  // TRY passes on only what read_server_item refuses; a missing file arrives as an empty optional
  // and becomes an empty list on the next line.
  const auto bytes = TRY(read_server_item(server, name, server.path_of(name), stored_file::kRecordReadLimit));
  if (!bytes || !utf8::valid(*bytes)) return std::vector<PlayerEntry>{};
  auto document = json::parse(*bytes);
  if (!document || !document->is_array()) return std::vector<PlayerEntry>{};
  return collect_player_list_entries(json::array_elements(*document));
}

std::expected<PlayerOverview, std::string> list_player_overview(std::string_view server_id) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const auto folder = TRY(storage::hold_folder_if_present(server.path));
  // A server whose folder is gone is answered with empty lists, not an error.
  if (!folder) return PlayerOverview{};
  // Braced initializers run left to right, so the first failing file in this order decides the
  // error and the later ones are not read.
  return PlayerOverview{TRY(read_player_file(*folder, "usercache.json")), TRY(read_player_file(*folder, "ops.json")),
                        TRY(read_player_file(*folder, "whitelist.json")),
                        TRY(read_player_file(*folder, "banned-players.json"))};
}

}  // namespace files
