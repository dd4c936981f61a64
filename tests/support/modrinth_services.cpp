/*
 * Turns JSON values and file bytes into fixed replies of the two servers. A test usually works
 * from the bytes upwards: serve_file puts them on the CDN and returns their address, digest and
 * size, modrinth_file and modrinth_version wrap these in JSON, and publish routes the result on
 * the API. Each reply is dumped at the moment it is routed, so changing the JSON value afterwards
 * does not change the answer.
 */
#include "support/modrinth_services.h"

#include "common/digest.h"
#include "support/zip_builder.h"

namespace testing_support {

// api and cdn are members constructed before this body runs, so their addresses are known here.
// settings_ is declared after them and so destroyed first: the environment is restored before the
// servers go. A child process gets its environment when it starts, so this object must exist
// before the program under test is launched.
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

ModrinthServices::File ModrinthServices::serve_file(const std::string& path, std::string bytes) {
  // Digest and size have to be taken here, before the next statement moves `bytes` into the reply.
  File file{cdn.url(path), common::digest_hex(common::DigestKind::Sha512, bytes), bytes.size()};
  WebReply reply = text_reply(std::move(bytes), "application/java-archive");
  cdn.route("GET", path, reply);
  return file;
}

// A project with id "abc" and slug "abc-slug" answers under both names. Without a string slug just
// the id routes are made. A project or version lacking "id" makes at() throw.
void ModrinthServices::publish(const nlohmann::json& project, const nlohmann::json& versions) {
  std::string id = project.at("id");
  api.route("GET", "/v2/project/" + id, json_reply(project.dump()));
  if (project.contains("slug") && project["slug"].is_string()) {
    api.route("GET", "/v2/project/" + project["slug"].get<std::string>(), json_reply(project.dump()));
    api.route("GET", "/v2/project/" + project["slug"].get<std::string>() + "/version", json_reply(versions.dump()));
  }
  api.route("GET", "/v2/project/" + id + "/version", json_reply(versions.dump()));
  for (const auto& version : versions) {
    api.route("GET", "/v2/version/" + version.at("id").get<std::string>(), json_reply(version.dump()));
  }
}

std::string small_jar(const std::string& name) {
  // For the name "Shop" the descriptor says `main: test.Shop` and the class entry is
  // test/Shop.class, so the two agree. The name also ends the class bytes, which gives each name
  // its own digest.
  return ZipBuilder()
      .file("plugin.yml", "name: " + name + "\nmain: test." + name + "\nversion: 1\n")
      .file("test/" + name + ".class", "\xca\xfe\xba\xbe" + name, ZipMethod::stored)
      .bytes();
}

nlohmann::json modrinth_project(const std::string& id, const std::string& title, const std::string& project_type,
                                const std::string& server_side) {
  // The slug differs from the id, so that lookups by one or the other can be told apart.
  // "versions" stays empty here; the list is the second argument of publish.
  return {{"id", id},          {"slug", id + "-slug"},      {"title", title},   {"project_type", project_type},
          {"client_side", "optional"}, {"server_side", server_side}, {"description", "d"}, {"versions", nlohmann::json::array()}};
}

nlohmann::json modrinth_version(const std::string& id, const std::string& project_id, const nlohmann::json& files,
                                const nlohmann::json& dependencies, const std::string& game_version,
                                const nlohmann::json& loaders, const std::string& type) {
  // An id of "v2" gives the number "1.0.v2". The publication date is the same for every version,
  // so it cannot order them.
  return {{"id", id},
          {"project_id", project_id},
          {"name", "Version " + id},
          {"version_number", "1.0." + id},
          {"version_type", type},
          {"game_versions", {game_version}},
          {"loaders", loaders},
          {"files", files},
          {"dependencies", dependencies},
          {"date_published", "2024-01-01T00:00:00.000000Z"}};
}

nlohmann::json modrinth_file(const ModrinthServices::File& file, const std::string& filename, bool primary) {
  // Only sha512 belongs to the bytes; sha1 is the same text for every file and matches none.
  return {{"url", file.url},
          {"filename", filename},
          {"primary", primary},
          {"size", file.size},
          {"hashes", {{"sha512", file.sha512}, {"sha1", "0"}}}};
}

// Both ids are JSON values so that either may be null, as when a dependency names a project but no
// particular version.
nlohmann::json modrinth_dependency(const nlohmann::json& project_id, const nlohmann::json& version_id,
                                   const std::string& type) {
  return {{"project_id", project_id}, {"version_id", version_id}, {"file_name", nullptr}, {"dependency_type", type}};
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
  // The counts are not derived from `hits`: a page of one hit may claim a total of 45 to exercise
  // paging.
  return {{"hits", hits}, {"offset", offset}, {"limit", limit}, {"total_hits", total_hits}};
}

nlohmann::json modrinth_game_version(const std::string& version, const std::string& type) {
  return {{"version", version}, {"version_type", type}, {"date", "2023-06-12T13:25:51.000000Z"}, {"major", type == "release"}};
}

std::vector<nlohmann::json> market_progress_events(HeadlessSession& driver) {
  std::vector<nlohmann::json> out;
  // Returning false for every line keeps the wait from ending at a match, so it goes on collecting
  // until the 1 ms limit. Lines that are not JSON parse to a discarded value instead of throwing,
  // and is_object() drops them.
  driver.wait_for_line([&](const std::string& line) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.value("event", "") == "market-download-progress") out.push_back(j["payload"]);
    return false;
  }, std::chrono::milliseconds(1));
  return out;
}

}  // namespace testing_support
