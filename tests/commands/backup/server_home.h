#pragma once

// A data home with one registered server "srv" whose folder a test fills with the files a real
// server has: the JAR and settings files, mods, plugins, worlds.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "commands/models/app_state.h"
#include "commands/storage/data_home.h"
#include "json/record.h"
#include "support/tree_snapshot.h"

namespace backup_test {

using namespace storage_test;
using testing_support::same_tree;
using testing_support::snapshot_tree;
using testing_support::Tree;

// 2025-03-01 21:45:00 in the test's zone, UTC (set below).
inline const auto kBackupInstant = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours(21) +
                                   std::chrono::minutes(45);

class ServerHomeTest : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    write_text(registry(), json::to_pretty(std::vector<ServerInstance>{sample_server("srv", "Survival", server_.string())}));
  }

  void put(const std::string& relative, std::string_view text) { write_text(server_ / relative, text); }

  // Every item a full backup takes, each with a little content.
  void fill_server() {
    put("server.jar", "jar bytes");
    put("server.properties", "level-name=world\n");
    put("eula.txt", "eula=true\n");
    put("runtime.json", "{}");
    put("core.json", "{}");
    put("mods/fabric-api.jar", "mod");
    put("mods/config/deep/settings.toml", "x=1");
    put("plugins/Essentials.jar", "plugin");
    put("world/level.dat", "level");
    put("world/region/r.0.0.mca", std::string(5000, 'r'));
    put("world_nether/DIM-1/region/r.0.0.mca", "nether");
    put("world_the_end/DIM1/region/r.0.0.mca", "end");
    put("logs/latest.log", "not in a backup\n");
  }

  Tree tree(const std::string& relative, const std::set<std::string>& skip = {}) {
    return snapshot_tree(server_ / relative, skip);
  }

  AppState state_;
  ScopedEnv zone_{"TZ", "UTC"};
};

}  // namespace backup_test
