#pragma once

// The core services of the program (PaperMC, Purpur, Fabric meta, Forge and NeoForge Maven, the
// GitHub API, Mohist, Mojang) all played by one local HTTPS server: while this object lives, every
// service address setting points at it, the program trusts only the test CA, and the Arclight
// repository belongs to `kArclightOwner`. Earlier values of the settings come back afterwards.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/scoped_env.h"
#include "support/web_server.h"

namespace testing_support {

class CoreServices {
 public:
  static constexpr const char* kArclightOwner = "test-owner";

  CoreServices();
  CoreServices(const CoreServices&) = delete;
  CoreServices& operator=(const CoreServices&) = delete;

  WebServer server;

 private:
  std::vector<std::unique_ptr<ScopedEnv>> settings_;
};

// Routes PaperMC's build list of `project` `version` to one STABLE build `id` whose download,
// served at "/files/{project}-{id}.jar", is `jar` with its real SHA-256.
void route_paper_build(WebServer& server, std::string_view project, std::string_view version, int id,
                       const std::string& jar);

}  // namespace testing_support
