#pragma once

// A start of a server from another thread (as a schedule's start would come) at the first rename
// of the file operation running on this thread; the start must wait until that operation is done.
//
//   StartDuringRename start(app, "live");
//   auto result = operation();          // holds off starts to its end
//   start.finish();                      // the start ran, and only after the operation
//
// And any other work at the first step of a kind, on another thread that the step waits for:
//
//   OnceDuringStep during(Step::rename, [&] { scheduled = execute_schedule_action(app.app, entry); });

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "commands/models/schedule_records.h"
#include "commands/server/launch.h"
#include "commands/storage/file_faults.h"
#include "support/test_shell.h"

namespace backup_test {

class StartDuringRename {
 public:
  StartDuringRename(testing_support::TestApp& app, std::string id) : app_(app), id_(std::move(id)) {
    storage::file_faults::before_each_step([this](storage::file_faults::Step step) {
      if (step != storage::file_faults::Step::rename || starter_.joinable()) return;
      starter_ = std::thread([this] {
        auto result = server::start_server(app_.app, *app_.state, id_);
        EXPECT_TRUE(result) << result.error();
        started_ = true;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      EXPECT_FALSE(started_.load()) << "the start slipped into the operation";
    });
  }
  ~StartDuringRename() {
    storage::file_faults::before_each_step(nullptr);
    if (starter_.joinable()) starter_.join();
  }

  void finish() {
    storage::file_faults::before_each_step(nullptr);
    ASSERT_TRUE(starter_.joinable()) << "the operation made no rename";
    starter_.join();
    EXPECT_TRUE(started_.load());
  }

 private:
  testing_support::TestApp& app_;
  std::string id_;
  std::atomic<bool> started_{false};
  std::thread starter_;
};

class OnceDuringStep {
 public:
  OnceDuringStep(storage::file_faults::Step kind, std::function<void()> work) {
    storage::file_faults::before_each_step([this, kind, work = std::move(work)](storage::file_faults::Step step) {
      if (step != kind || fired_.exchange(true)) return;
      std::thread(work).join();
    });
  }
  ~OnceDuringStep() { storage::file_faults::before_each_step(nullptr); }
  OnceDuringStep(const OnceDuringStep&) = delete;
  OnceDuringStep& operator=(const OnceDuringStep&) = delete;

  bool fired() const { return fired_.load(); }

 private:
  std::atomic<bool> fired_{false};
};

// A schedule that backs up one server.
inline ScheduleEntry scheduled_backup(const std::string& server_id, const std::string& kind) {
  ScheduleEntry entry;
  entry.id = "nightly";
  entry.serverId = server_id;
  entry.action = ScheduleAction::Backup;
  entry.backupKind = kind;
  return entry;
}

}  // namespace backup_test
