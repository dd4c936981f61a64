#pragma once

// The recommended Fabric mods as the local Modrinth stand-in serves them: the five recommended
// projects, a dependency shared by Jade and Lithium, Fabric API required by Jade (installed once),
// and a dependency of spark pinned to a version of another loader. Each mod's JAR is `mod_jar` of
// its slug, at "/data/{slug}.jar" on the CDN.
//
//   testing_support::ModrinthMods stand_in;       // QUELLORIN_MODRINTH_* point at it meanwhile
//   app.invoke("install_mods", ...);              // fabric-api.jar, jade.jar … in mods/

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "support/modrinth_services.h"

namespace testing_support {

// A small Fabric mod JAR (fabric.mod.json and one class) whose content differs by `marker`.
std::string mod_jar(const std::string& marker);

class ModrinthMods {
 public:
  struct Mod {
    std::string slug, id, name, side;  // side "" leaves server_side out
    nlohmann::json dependencies = nlohmann::json::array();
  };

  ModrinthMods();

  static nlohmann::json dependency(const std::string& project);
  // The version object of `mod`, its JAR routed on the CDN.
  nlohmann::json version(const Mod& mod);
  // The project with its one version, under its slug and its id.
  void add(const Mod& mod);
  // Routes the version list kept under `key` (changed by a test, then served again).
  void serve_versions(const std::string& key);
  void project_route(const Mod& mod);

  ModrinthServices modrinth;
  std::map<std::string, nlohmann::json> versions;
  std::map<std::string, std::string> jars;
};

}  // namespace testing_support
