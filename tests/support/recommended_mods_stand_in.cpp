/*
 * Fills the local Modrinth with a fixed set of Fabric mods that differ in side, dependencies and
 * file details. For each one, add builds the jar and its version object, puts the jar on the CDN
 * and routes the version list and the project on the API. The lists stay in `versions`; after
 * changing one, serve_versions must be called for that key, since replies are dumped when routed.
 */
#include "support/recommended_mods_stand_in.h"

#include <cctype>

#include "common/digest.h"
#include "support/zip_builder.h"

namespace testing_support {
namespace {

using nlohmann::json;

std::string sha512(const std::string& bytes) { return common::digest_hex(common::DigestKind::Sha512, bytes); }

std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// The marker goes into the JSON unescaped, so it must hold no quote or backslash. It also makes
// each jar's digest its own.
std::string mod_jar(const std::string& marker) {
  return ZipBuilder()
      .file("fabric.mod.json", R"({"id":")" + marker + R"("})")
      .file("demo/Main.class", "\xca\xfe\xba\xbe" + marker)
      .bytes();
}

ModrinthMods::ModrinthMods() {
  add({"fabric-api", "P_fabric", "Fabric API", "required"});
  // Jade and Lithium both require P_cloth, a dependency shared by two mods, while P_opt is
  // optional and gets no route.
  add({"jade", "P_jade", "Jade", "optional",
       json::array({dependency("P_fabric"), dependency("P_cloth"), {{"project_id", "P_opt"}, {"dependency_type", "optional"}}})});
  add({"lithium", "P_lithium", "Lithium", "", json::array({dependency("P_cloth")})});
  add({"ferrite-core", "P_ferrite", "FerriteCore", "unknown"});
  // This dependency gives a version id and no project id, so it is resolved through
  // /v2/version/V_pinned.
  add({"spark", "P_spark", "spark", "required", json::array({{{"version_id", "V_pinned"}, {"dependency_type", "required"}}})});
  add({"P_cloth", "P_cloth", "Cloth Config", "required"});
  // Pinned: another loader, no version number; installed as it is.
  json pinned = version({"pinned", "P_pinned", "Pinned", "required"});
  // version() has already put the jar on the CDN; these edits touch only the JSON.
  pinned["loaders"] = json::array({"forge"});
  pinned.erase("version_number");
  modrinth.api.route("GET", "/v2/version/V_pinned", json_reply(pinned.dump()));
  project_route({"pinned", "P_pinned", "Pinned", "required"});
}

json ModrinthMods::dependency(const std::string& project) { return {{"project_id", project}, {"dependency_type", "required"}}; }

json ModrinthMods::version(const Mod& mod) {
  const std::string jar = mod_jar(mod.slug);
  jars[mod.slug] = jar;
  modrinth.cdn.route("GET", "/data/" + mod.slug + ".jar", text_reply(jar, "application/java-archive"));
  // The first file is not primary and has no hashes, so a client has to choose by `primary`, not
  // by position. Jade's digest is in upper case, so comparing digests must ignore case.
  return {{"id", "V_" + mod.slug},
          {"project_id", mod.id},
          {"name", mod.name + " 1.0"},
          {"version_number", "1.0+" + mod.slug},
          {"loaders", {"fabric"}},
          {"files",
           {{{"url", modrinth.cdn.url("/data/other.zip")}, {"filename", "other.jar"}, {"primary", false}, {"hashes", json::object()}},
            {{"url", modrinth.cdn.url("/data/" + mod.slug + ".jar")},
             {"filename", mod.slug + ".jar"},
             {"primary", true},
             {"hashes", {{"sha512", mod.slug == "jade" ? upper(sha512(jar)) : sha512(jar)}}}}}},
          {"dependencies", mod.dependencies}};
}

void ModrinthMods::add(const Mod& mod) {
  versions[mod.slug] = json::array({version(mod)});
  serve_versions(mod.slug);
  // A dependency names the project by its id: the list is asked under that too.
  if (mod.id != mod.slug) {
    // This is a separate copy: a later change under the slug does not reach the list under the id.
    versions[mod.id] = versions[mod.slug];
    serve_versions(mod.id);
  }
  project_route(mod);
}

void ModrinthMods::serve_versions(const std::string& key) {
  modrinth.api.route("GET", "/v2/project/" + key + "/version", json_reply(versions[key].dump()));
}

void ModrinthMods::project_route(const Mod& mod) {
  json project = {{"id", mod.id}, {"slug", mod.slug}, {"project_type", "mod"}};
  // An empty side leaves the field out altogether, as for Lithium, unlike FerriteCore's explicit
  // "unknown".
  if (!mod.side.empty()) project["server_side"] = mod.side;
  modrinth.api.route("GET", "/v2/project/" + mod.id, json_reply(project.dump()));
}

}  // namespace testing_support
