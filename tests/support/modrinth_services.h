#pragma once

// Modrinth played by two local HTTPS servers on hosts of their own: the API on 127.0.0.2 and the
// CDN on 127.0.0.3, so the program's host checks (which compare hosts, not ports) meet two real
// hosts. While this object lives QUELLORIN_MODRINTH_API_URL and QUELLORIN_MODRINTH_CDN_URL point at
// them and the program trusts only the test CA; the earlier values come back afterwards.
//
//   testing_support::ModrinthServices modrinth;
//   modrinth.api.route("GET", "/v2/search", json_reply(modrinth_search({modrinth_hit("abc")}).dump()));
//   ... modrinth.api.requests().at(0).query_pairs ...

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/headless_session.h"
#include "support/scoped_env.h"
#include "support/web_server.h"

namespace testing_support {

class ModrinthServices {
 public:
  static constexpr const char* kApiAddress = "127.0.0.2";
  static constexpr const char* kCdnAddress = "127.0.0.3";

  ModrinthServices();
  ModrinthServices(const ModrinthServices&) = delete;
  ModrinthServices& operator=(const ModrinthServices&) = delete;

  WebServer api{WebServer::Scheme::Https, kApiAddress};
  WebServer cdn{WebServer::Scheme::Https, kCdnAddress};

  // The requests the API saw on one path.
  std::vector<RecordedRequest> api_requests(std::string_view path) const;

  // A file on the CDN under `path` ("/data/abc/versions/1/x.jar"): its address, SHA-512 and size.
  struct File {
    std::string url;
    std::string sha512;
    std::uint64_t size = 0;
  };
  File serve_file(const std::string& path, std::string bytes);

  // Routes /v2/project/{id} (also under its slug), /v2/project/{id}/version and /v2/version/{v}
  // for every version of the list.
  void publish(const nlohmann::json& project, const nlohmann::json& versions);

 private:
  std::vector<std::unique_ptr<ScopedEnv>> settings_;
};

// A search hit as Modrinth's /v2/search writes it, with plausible values; `icon` on the CDN.
nlohmann::json modrinth_hit(const std::string& project_id, const std::string& project_type = "plugin",
                            const std::string& server_side = "required");
// The search answer around some hits.
nlohmann::json modrinth_search(const nlohmann::json& hits, std::uint64_t total_hits, std::uint32_t offset = 0,
                               std::uint32_t limit = 20);
// A small sound plugin JAR (plugin.yml and one class) whose content differs by `name`.
std::string small_jar(const std::string& name);
// A project object of /v2/project/{id}.
nlohmann::json modrinth_project(const std::string& id, const std::string& title, const std::string& project_type = "mod",
                                const std::string& server_side = "required");
// A version object: `files` of `modrinth_file`, `dependencies` of `modrinth_dependency`.
nlohmann::json modrinth_version(const std::string& id, const std::string& project_id, const nlohmann::json& files,
                                const nlohmann::json& dependencies = nlohmann::json::array(),
                                const std::string& game_version = "1.20.1", const nlohmann::json& loaders = {"paper"},
                                const std::string& type = "release");
nlohmann::json modrinth_file(const ModrinthServices::File& file, const std::string& filename, bool primary = true);
nlohmann::json modrinth_dependency(const nlohmann::json& project_id, const nlohmann::json& version_id,
                                   const std::string& type = "required");
// The payloads of every "market-download-progress" event the driver has printed so far, in order.
std::vector<nlohmann::json> market_progress_events(HeadlessSession& driver);

// A /v2/tag/game_version entry.
nlohmann::json modrinth_game_version(const std::string& version, const std::string& type = "release");

}  // namespace testing_support
