#include "support/core_services.h"

#include <memory>

namespace testing_support {

CoreServices::CoreServices() {
  auto set = [this](const char* name, const std::string& value) {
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

}  // namespace testing_support
