#pragma once

// Shared pieces of the tests of a server folder's core files.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "../storage/data_home.h"
#include "support/zip_builder.h"

namespace core_test {

namespace fs = std::filesystem;

// The smallest archive that passes the JAR checks, told apart by `tag`.
inline std::string valid_jar(std::string_view tag = "1") {
  return testing_support::ZipBuilder()
      .file("META-INF/MANIFEST.MF", fmt::format("Manifest-Version: 1.0\nTag: {}\n", tag))
      .bytes();
}

// "core.json" of a core that the program does not manage, up to the check time.
inline std::string unmanaged_core_json_head(std::string_view core, std::string_view display_name,
                                            std::string_view minecraft_version, std::string_view install_mode) {
  return fmt::format(
      "{{\n"
      "  \"core\": \"{}\",\n"
      "  \"displayName\": \"{}\",\n"
      "  \"minecraftVersion\": \"{}\",\n"
      "  \"build\": null,\n"
      "  \"channel\": null,\n"
      "  \"installMode\": \"{}\",\n"
      "  \"jarName\": \"server.jar\",\n"
      "  \"managedByQuellorin\": false,\n"
      "  \"autoUpdate\": false,\n"
      "  \"backupBeforeUpdate\": true,\n"
      "  \"lastCheckedAt\": \"",
      core, display_name, minecraft_version, install_mode);
}

// The file is the head above, a local RFC 3339 time with its offset, and the closing brace.
inline void expect_unmanaged_core_json(const fs::path& folder, std::string_view core, std::string_view display_name,
                                       std::string_view minecraft_version, std::string_view install_mode) {
  const std::string text = storage_test::read_text(folder / "core.json");
  const std::string head = unmanaged_core_json_head(core, display_name, minecraft_version, install_mode);
  ASSERT_TRUE(text.starts_with(head)) << text;
  static const std::regex tail(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?[+-]\d\d:\d\d"\n\})");
  EXPECT_TRUE(std::regex_match(text.substr(head.size()), tail)) << text;
}

// A record whose folder is `folder` and whose core is `core`.
inline ServerInstance server_in(const fs::path& folder, std::string core, std::string minecraft_version = "1.20.1") {
  ServerInstance server = storage_test::sample_server("s-1", "Survival", folder.string());
  server.core = std::move(core);
  server.minecraftVersion = std::move(minecraft_version);
  return server;
}

// A temporary folder, removed with everything in it.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = storage_test::memory_temp_folder("quellorin-core-"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

// "core.json" of a core that the program manages and updates, at `build` (kNoBuild: no member).
inline std::string managed_core_json(std::string_view core, const nlohmann::json& build,
                                     std::string_view minecraft_version = "1.20.4", bool managed = true) {
  nlohmann::json doc = {{"core", core},
                         {"displayName", core},
                         {"minecraftVersion", minecraft_version},
                         {"channel", "STABLE"},
                         {"installMode", "auto_download"},
                         {"jarName", "server.jar"},
                         {"managedByQuellorin", managed},
                         {"autoUpdate", false},
                         {"backupBeforeUpdate", true},
                         {"lastCheckedAt", "2026-01-01T00:00:00+00:00"}};
  if (!build.is_discarded()) doc["build"] = build;
  return doc.dump(2);
}

// No "build" member at all.
inline const nlohmann::json kNoBuild = nlohmann::json(nlohmann::json::value_t::discarded);

}  // namespace core_test
