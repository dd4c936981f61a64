#include "support/modrinth_services.h"

namespace testing_support {

ModrinthServices::ModrinthServices() {
  auto set = [this](const char* name, const std::string& value) {
    settings_.push_back(std::make_unique<ScopedEnv>(name, value));
  };
  set("QUELLORIN_MODRINTH_API_URL", api.base_url());
  set("QUELLORIN_MODRINTH_CDN_URL", cdn.base_url());
  set("QUELLORIN_CA_FILE", WebServer::ca_file().string());
}

std::vector<RecordedRequest> ModrinthServices::api_requests(std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (auto& request : api.requests()) {
    if (request.path == path) out.push_back(std::move(request));
  }
  return out;
}

nlohmann::json modrinth_hit(const std::string& project_id, const std::string& project_type,
                            const std::string& server_side) {
  return {{"project_id", project_id},
          {"project_type", project_type},
          {"slug", project_id + "-slug"},
          {"author", "tester"},
          {"title", "Project " + project_id},
          {"description", "A project for tests"},
          {"categories", {"economy", "paper"}},
          {"display_categories", {"economy"}},
          {"versions", {"1.20.1", "1.20.4"}},
          {"downloads", 1234},
          {"follows", 56},
          {"icon_url", "https://" + std::string(ModrinthServices::kCdnAddress) + "/data/" + project_id + "/icon.png"},
          {"date_created", "2023-01-01T00:00:00.000000Z"},
          {"date_modified", "2024-02-03T04:05:06.000000Z"},
          {"latest_version", "v1.0.0"},
          {"license", "MIT"},
          {"client_side", "optional"},
          {"server_side", server_side},
          {"gallery", nlohmann::json::array()},
          {"featured_gallery", nullptr},
          {"color", 1234567}};
}

nlohmann::json modrinth_search(const nlohmann::json& hits, std::uint64_t total_hits, std::uint32_t offset,
                               std::uint32_t limit) {
  return {{"hits", hits}, {"offset", offset}, {"limit", limit}, {"total_hits", total_hits}};
}

nlohmann::json modrinth_game_version(const std::string& version, const std::string& type) {
  return {{"version", version}, {"version_type", type}, {"date", "2023-06-12T13:25:51.000000Z"}, {"major", type == "release"}};
}

}  // namespace testing_support
