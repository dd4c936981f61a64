#pragma once

// Small `.mrpack` pieces shared by the modpack tests: an index text and an archive around it.

#include <nlohmann/json.hpp>
#include <string>

#include "support/zip_builder.h"

namespace modpack_test {

// A valid index for Minecraft 1.20.1 on Fabric with the given files.
inline nlohmann::json index_json(const nlohmann::json& files = nlohmann::json::array(),
                                 const std::string& loader_key = "fabric-loader",
                                 const std::string& minecraft = "1.20.1") {
  nlohmann::json dependencies = {{loader_key, "0.15.11"}};
  if (!minecraft.empty()) dependencies["minecraft"] = minecraft;
  return {{"formatVersion", 1}, {"game", "minecraft"},     {"versionId", "1.0.0"}, {"name", "Test Pack"},
          {"summary", "A pack"}, {"files", files}, {"dependencies", dependencies}};
}

inline testing_support::ZipBuilder pack_with_index(const nlohmann::json& index = index_json()) {
  testing_support::ZipBuilder pack;
  pack.file("modrinth.index.json", index.dump());
  return pack;
}

}  // namespace modpack_test
