#pragma once

// The core services of the program (PaperMC, Purpur, Fabric meta, Forge and NeoForge Maven, the
// GitHub API, Mohist, Mojang) all played by one local HTTPS server: while this object lives, every
// service address setting points at it, the program trusts only the test CA, and the Arclight
// repository belongs to `kArclightOwner`. Earlier values of the settings come back afterwards.

#include <memory>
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

}  // namespace testing_support
