/*
 * Points the program's service address settings at one local web server through scoped environment
 * variables, and gives that server its answers for a PaperMC build. The constructor needs
 * server.base_url(), which works because server is declared before settings_: it is built first
 * and destroyed last, after the settings are gone.
 */
#include "support/core_services.h"

#include <fmt/format.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "common/digest.h"

namespace testing_support {

CoreServices::CoreServices() {
  auto set = [this](const char* name, const std::string& value) {
    // Held by pointer, so a ScopedEnv stays where it was built while the vector grows.
    settings_.push_back(std::make_unique<ScopedEnv>(name, value));
  };
  for (const char* name : {"QUELLORIN_PAPERMC_URL", "QUELLORIN_PURPUR_URL", "QUELLORIN_FABRIC_META_URL",
                           "QUELLORIN_FORGE_MAVEN_URL", "QUELLORIN_NEOFORGE_MAVEN_URL", "QUELLORIN_GITHUB_API_URL",
                           "QUELLORIN_MOHIST_URL", "QUELLORIN_MOJANG_URL"}) {
    set(name, server.base_url());
  }
  set("QUELLORIN_ARCLIGHT_OWNER", kArclightOwner);
  set("QUELLORIN_CA_FILE", WebServer::ca_file().string());
}

void route_paper_build(WebServer& server, std::string_view project, std::string_view version, int id,
                       const std::string& jar) {
  // The build list and the file route share this path, so the advertised URL resolves. Project
  // "paper" with id 7 gives "/files/paper-7.jar"; the version is not in it, so two versions of a
  // project need different ids.
  const std::string file = fmt::format("/files/{}-{}.jar", project, id);
  nlohmann::json builds = nlohmann::json::array(
      {{{"id", id},
        {"channel", "STABLE"},
        {"downloads",
         {{"server:default",
           {{"name", fmt::format("{}-{}-{}.jar", project, version, id)},
            {"url", server.url(file)},
            {"checksums", {{"sha256", common::digest_hex(common::DigestKind::Sha256, jar)}}}}}}}}});
  server.route("GET", fmt::format("/v3/projects/{}/versions/{}/builds", project, version), json_reply(builds.dump()));
  server.route("GET", file, text_reply(jar, "application/java-archive"));
}

}  // namespace testing_support
