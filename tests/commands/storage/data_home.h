#pragma once

// A fresh data home for one test: LOCALAPPDATA points at a temporary folder, the working folder is
// a fresh folder beside it (so the import of older registries sees only what a test puts there),
// and both are restored and removed afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "support/run_program.h"
#include "support/scoped_env.h"

namespace storage_test {

namespace fs = std::filesystem;

using testing_support::ScopedEnv;

// A temporary folder on a memory file system where there is one: every registry write flushes to
// the disk, which costs milliseconds on a real disk and nothing there.
inline fs::path memory_temp_folder(const char* prefix) {
  std::error_code ec;
  fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::random_device random;
  fs::path folder = base / (std::string(prefix) + std::to_string(random()) + std::to_string(random()));
  fs::create_directories(folder);
  return fs::canonical(folder);
}

inline fs::path temp_folder(const char* prefix) { return fs::canonical(testing_support::make_temp_dir(prefix)); }

inline std::string read_text(const fs::path& path) { return testing_support::read_file(path); }

inline void write_text(const fs::path& path, std::string_view text) { testing_support::write_file(path, text); }

class DataHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = memory_temp_folder("quellorin-storage-");
    home_ = root_ / "home";
    work_ = root_ / "work" / "inner";
    fs::create_directories(home_);
    fs::create_directories(work_);
    old_cwd_ = fs::current_path();
    fs::current_path(work_);
    local_app_data_.emplace("LOCALAPPDATA", home_.string());
  }
  void TearDown() override {
    local_app_data_.reset();
    fs::current_path(old_cwd_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path data_dir() const { return home_ / "Quellorin"; }
  fs::path servers_dir() const { return data_dir() / "servers"; }
  fs::path registry() const { return servers_dir() / "servers.json"; }
  fs::path marker() const { return servers_dir() / ".migration-2.1.0-server-index-v2"; }

  // Marks the import as done, for tests of the plain registry.
  void skip_migration() const { write_text(marker(), ""); }

  fs::path root_, home_, work_, old_cwd_;
  std::optional<ScopedEnv> local_app_data_;
};

// A data home with the import of older registries marked as done and a fresh, empty folder for
// one server, `server_` (the test registers its record).
class ServerFolderTest : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    skip_migration();
    server_ = root_ / "Server Folder";
    fs::create_directories(server_);
  }

  fs::path server_;
};

}  // namespace storage_test

#include "commands/models/server_instance.h"

namespace storage_test {

inline ServerInstance sample_server(std::string id, std::string name = "Survival", std::string path = "") {
  ServerInstance s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.path = path.empty() ? "/srv/" + s.id : std::move(path);
  s.minecraftVersion = "1.21.1";
  s.core = "paper";
  s.coreDisplayName = "Paper";
  s.ramMb = 4096;
  s.port = 25565;
  s.status = "stopped";
  s.createdAt = "2024-05-01T12:00:00+09:00";
  s.autoUpdate = false;
  s.updateNotifications = true;
  return s;
}

}  // namespace storage_test
