#include "commands/core/jar_upload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../storage/data_home.h"
#include "core_files.h"
#include "support/headless_session.h"
#include "support/update_feed.h"

namespace core {
namespace {

namespace fs = std::filesystem;
using storage_test::read_text;
using storage_test::write_text;

constexpr const char* kLimitText = "JAR 압축 해제 크기가 안전 한도를 초과합니다.";

class JarUploadTest : public storage_test::DataHomeTest {
 protected:
  fs::path uploads() const { return data_dir() / "uploads"; }
  // The files in the uploads folder.
  std::vector<fs::path> upload_files() const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(uploads(), ec)) found.push_back(entry.path());
    return found;
  }
};

TEST_F(JarUploadTest, PiecesInAnyOrderMakeTheFileThatTheTakingCommandRemoves) {
  auto upload = JarUpload::begin(10, 4);
  ASSERT_TRUE(upload) << upload.error();
  // The page has several pieces in flight; they land in any order.
  for (auto [index, bytes] : {std::pair{2, "89"}, {0, "0123"}, {1, "4567"}}) {
    ASSERT_TRUE((*upload)->write(index, bytes)) << index;
  }
  auto path = (*upload)->finish();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::path(*path).parent_path(), uploads());
  EXPECT_EQ(fs::path(*path).extension(), ".jar");
  EXPECT_EQ(read_text(*path), "0123456789");
  upload->reset();
  EXPECT_TRUE(fs::exists(*path)) << "a finished upload waits for its command";

  // A user's own file named by a command is never the program's to remove.
  const fs::path own = root_ / "own.jar";
  write_text(own, "mine");
  { const UploadedJarRelease user_file(own.string()); }
  EXPECT_TRUE(fs::exists(own));

  { const UploadedJarRelease taken(*path); }
  EXPECT_FALSE(fs::exists(*path));
  // Gone from the program's list too: a file made later at that path is left alone.
  write_text(*path, "later");
  { const UploadedJarRelease again(*path); }
  EXPECT_TRUE(fs::exists(*path));
}

TEST_F(JarUploadTest, EveryRefusalLeavesNoFile) {
  struct Step {
    int index;  // -1: finish
    std::string bytes;
  };
  struct Case {
    const char* what;
    std::uint64_t size, piece, limit;
    std::vector<Step> steps;
    std::string error;  // of the last step (or of begin when there are no steps)
  };
  const std::vector<Case> cases = {
      {"a size above the limit", 11, 4, 10, {}, kLimitText},
      {"a piece past the end", 8, 4, 100, {{0, "0123"}, {1, "4567"}, {2, "8"}}, kLimitText},
      {"a piece longer than its place", 6, 4, 100, {{0, "0123"}, {1, "45678"}}, kLimitText},
      {"a piece shorter than its place", 8, 4, 100, {{0, "012"}}, "piece 0 of the upload is incomplete"},
      {"a piece twice", 8, 4, 100, {{0, "0123"}, {0, "0123"}}, "piece 0 of the upload came twice"},
      {"an end before every piece", 8, 4, 100, {{1, "4567"}, {-1, ""}},
       "the upload ended before all of its bytes arrived"},
      {"a piece after a refusal", 8, 4, 100, {{0, "01"}, {1, "4567"}}, "piece 0 of the upload is incomplete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto upload = JarUpload::begin(c.size, c.piece, c.limit);
    if (c.steps.empty()) {
      ASSERT_FALSE(upload);
      EXPECT_EQ(upload.error(), c.error);
    } else {
      ASSERT_TRUE(upload) << upload.error();
      std::string error;
      for (const auto& step : c.steps) {
        if (step.index < 0) {
          auto path = (*upload)->finish();
          error = path ? "" : path.error();
        } else {
          auto written = (*upload)->write(static_cast<std::uint64_t>(step.index), step.bytes);
          error = written ? "" : written.error();
        }
      }
      EXPECT_EQ(error, c.error);
      upload->reset();
    }
    EXPECT_TRUE(upload_files().empty());
  }
}

// A file the user chose, copied whole in place of pieces: taken only while it is the file that was
// looked at, held to the announced size, and no upload's file left by a refusal.
TEST_F(JarUploadTest, AChosenFileIsCopiedWholeWhileItIsTheFileThatWasChosen) {
  const fs::path chosen = root_ / "chosen.jar";
  write_text(chosen, "0123456789");
  auto seen = platform::snapshot_file(chosen);
  ASSERT_TRUE(seen) << seen.error().message();
  EXPECT_EQ(seen->size, 10u);

  auto upload = JarUpload::begin(10, 4);
  ASSERT_TRUE(upload) << upload.error();
  auto source = platform::SourceFile::open_unchanged(*seen);
  ASSERT_TRUE(source && *source);
  ASSERT_TRUE((*upload)->copy(**source));
  auto path = (*upload)->finish();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(read_text(*path), "0123456789");
  { const UploadedJarRelease taken(*path); }
  EXPECT_TRUE(upload_files().empty());

  // Changed since it was looked at: other bytes written (a later time), or another file put in
  // its place with the same bytes and time.
  struct Change {
    const char* what;
    void (*change)(const fs::path&);
  };
  const std::vector<Change> changes = {
      {"written again", [](const fs::path& file) {
         const auto at = fs::last_write_time(file);
         write_text(file, "9876543210");
         fs::last_write_time(file, at + std::chrono::seconds(2));
       }},
      {"replaced", [](const fs::path& file) {
         const auto at = fs::last_write_time(file);
         const fs::path other = file.string() + ".new";
         write_text(other, read_text(file));
         fs::last_write_time(other, at);
         fs::rename(other, file);
       }},
      {"removed", [](const fs::path& file) { fs::remove(file); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    write_text(chosen, "0123456789");
    auto before = platform::snapshot_file(chosen);
    ASSERT_TRUE(before);
    c.change(chosen);
    auto again = platform::SourceFile::open_unchanged(*before);
    EXPECT_TRUE(!again || !*again);
  }

  // Another size than announced: bigger with the JAR limit's text, smaller as an end too soon; a
  // copy cannot follow a piece.
  struct Case {
    const char* what;
    std::uint64_t announced;
    bool piece_first;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a bigger file", 9, false, kLimitText},
      {"a smaller file", 11, false, "the upload ended before all of its bytes arrived"},
      {"after a piece", 10, true, "a copy cannot join an upload's pieces"},
  };
  write_text(chosen, "0123456789");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto now = platform::snapshot_file(chosen);
    ASSERT_TRUE(now);
    auto opened = platform::SourceFile::open_unchanged(*now);
    ASSERT_TRUE(opened && *opened);
    auto refused = JarUpload::begin(c.announced, 4);
    ASSERT_TRUE(refused) << refused.error();
    if (c.piece_first) {
      ASSERT_TRUE((*refused)->write(0, "0123"));
    }
    auto copied = (*refused)->copy(**opened);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), c.error);
    EXPECT_FALSE((*refused)->finish());
    refused->reset();
    EXPECT_TRUE(upload_files().empty());
  }
}

// Through the headless driver, as the end-to-end harness's bridge uploads: the created server
// holds the JAR, and the upload's file is gone whether the creation succeeds, fails or is refused,
// and at the exit for an upload that no command took.
TEST(UploadedJarThroughTheDriver, IsInstalledAndRemovedOnEveryPath) {
  const fs::path home = storage_test::memory_temp_folder("quellorin-upload-");
  const fs::path uploads = home / "Quellorin" / "uploads";
  const std::string jar = core_test::valid_jar("uploaded");
  auto request = [](const std::string& path, bool eula, const char* name) {
    return nlohmann::json{{"request",
                           {{"name", name}, {"minecraftVersion", "1.20.4"}, {"core", "custom"}, {"ramMb", 1024},
                            {"port", 25565}, {"eulaAccepted", eula}, {"installRecommendedMods", false},
                            {"externalJarPath", path}}}}
        .dump();
  };
  {
    testing_support::HeadlessSession driver({{"LOCALAPPDATA", home.string()}});
    auto upload = [&](const std::string& bytes) {
      auto line = driver.wait_for_reply(
          driver.operation("upload", nlohmann::json{{"base64", testing_support::base64_text(bytes)}}.dump()));
      auto answer = nlohmann::json::parse(line.value_or("{}"));
      EXPECT_TRUE(answer.contains("reply")) << line.value_or("no reply");
      return answer.value("reply", std::string());
    };
    auto create = [&](const std::string& args) {
      return nlohmann::json::parse(driver.wait_for_reply(driver.call("create_server", args)).value_or("{}"));
    };

    const std::string good = upload(jar);
    ASSERT_EQ(read_text(good), jar);
    auto created = create(request(good, true, "Uploaded"));
    ASSERT_TRUE(created.contains("reply")) << created.dump();
    EXPECT_EQ(read_text(fs::path(created["reply"]["path"].get<std::string>()) / "server.jar"), jar);
    EXPECT_FALSE(fs::exists(good));

    const std::string broken = upload("not a jar");
    auto failed = create(request(broken, true, "Broken"));
    EXPECT_TRUE(failed.contains("error")) << failed.dump();
    EXPECT_FALSE(fs::exists(broken));

    const std::string refused_path = upload(jar);
    auto refused = create(request(refused_path, false, "Refused"));
    EXPECT_EQ(refused.value("error", ""), "Minecraft EULA 동의가 필요합니다.");
    EXPECT_FALSE(fs::exists(refused_path));

    const std::string left = upload(jar);
    EXPECT_TRUE(fs::exists(left));
    EXPECT_EQ(driver.finish(), 0);
  }
  EXPECT_TRUE(fs::is_empty(uploads));
  std::error_code ec;
  fs::remove_all(home, ec);
}

// A program killed midway leaves its uploads behind; the next program on the data folder clears
// them once it holds the folder's lock, and one that is refused the folder leaves them alone.
TEST(UploadedJarThroughTheDriver, WhatAKilledProgramLeftIsClearedAtStart) {
  const fs::path home = storage_test::memory_temp_folder("quellorin-upload-left-");
  const fs::path uploads = home / "Quellorin" / "uploads";
  const fs::path outside = home / "outside";
  write_text(outside / "keep.jar", "the user's own file");
  const std::map<std::string, std::string> env{{"LOCALAPPDATA", home.string()}};
  auto ready = [](testing_support::HeadlessSession& driver) {
    return driver.wait_for_reply(driver.call("list_servers")).has_value();
  };
  struct Case {
    const char* name;
    std::function<void()> leave;
  } cases[] = {
      {"files", [&] {
         write_text(uploads / "upload-1.jar", "half a jar");
         write_text(uploads / "upload-2.jar", std::string(4096, 'j'));
       }},
      // The folder's name standing as a link: the link goes, never what it points to.
      {"link", [&] {
         fs::remove_all(uploads);
         fs::create_directory_symlink(outside, uploads);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.leave();
    testing_support::HeadlessSession first(env);
    ASSERT_TRUE(ready(first));
    EXPECT_FALSE(fs::exists(fs::symlink_status(uploads)) && !fs::is_empty(uploads));
    EXPECT_EQ(read_text(outside / "keep.jar"), "the user's own file");

    // The first program's upload in progress survives a second program's start.
    write_text(uploads / "in-progress.jar", "bytes");
    testing_support::HeadlessSession second(env);
    EXPECT_NE(second.wait_exit(std::chrono::minutes(2)).value_or(0), 0);
    EXPECT_EQ(read_text(uploads / "in-progress.jar"), "bytes");
    fs::remove(uploads / "in-progress.jar");
    EXPECT_EQ(first.finish(), 0);
  }
  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace
}  // namespace core
