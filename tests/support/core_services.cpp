#include "support/core_services.h"

#include <cstdlib>

namespace testing_support {

CoreServices::CoreServices() {
  auto set = [this](const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  };
  for (const char* name : {"QUELLORIN_PAPERMC_URL", "QUELLORIN_PURPUR_URL", "QUELLORIN_FABRIC_META_URL",
                           "QUELLORIN_FORGE_MAVEN_URL", "QUELLORIN_NEOFORGE_MAVEN_URL", "QUELLORIN_GITHUB_API_URL",
                           "QUELLORIN_MOHIST_URL", "QUELLORIN_MOJANG_URL"}) {
    set(name, server.base_url());
  }
  set("QUELLORIN_ARCLIGHT_OWNER", kArclightOwner);
  set("QUELLORIN_CA_FILE", WebServer::ca_file().string());
}

CoreServices::~CoreServices() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

}  // namespace testing_support
