#pragma once

// Work from another thread (a schedule's start of a server, a settings save) at the first step of
// a kind of the file operation running on this thread; the work must wait until that operation is
// done:
//
//   StartDuringRename start(app, "live");        // or (app, "live", Step::copy)
//   auto result = operation();                   // holds off starts to its end
//   start.finish();                              // the start ran, and only after the operation
//
//   WaitsDuringStep save(Step::rename, [&] { return app.invoke("save_server_properties", args).has_value(); });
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

class WaitsDuringStep {
 public:
  // `work` answers whether it succeeded.
  WaitsDuringStep(storage::file_faults::Step kind, std::function<bool()> work) : work_(std::move(work)) {
    storage::file_faults::before_each_step([this, kind](storage::file_faults::Step step) {
      if (step != kind || worker_.joinable()) return;
      worker_ = std::thread([this] {
        const bool succeeded = work_();
        EXPECT_TRUE(succeeded);
        done_ = true;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      EXPECT_FALSE(done_.load()) << "the work slipped into the operation";
    });
  }
  ~WaitsDuringStep() {
    storage::file_faults::before_each_step(nullptr);
    if (worker_.joinable()) worker_.join();
  }
  WaitsDuringStep(const WaitsDuringStep&) = delete;
  WaitsDuringStep& operator=(const WaitsDuringStep&) = delete;

  void finish() {
    storage::file_faults::before_each_step(nullptr);
    ASSERT_TRUE(worker_.joinable()) << "the operation took no step of that kind";
    worker_.join();
    EXPECT_TRUE(done_.load());
  }

 private:
  std::function<bool()> work_;
  std::atomic<bool> done_{false};
  std::thread worker_;
};

class StartDuringRename : public WaitsDuringStep {
 public:
  StartDuringRename(testing_support::TestApp& app, std::string id,
                    storage::file_faults::Step kind = storage::file_faults::Step::rename)
      : WaitsDuringStep(kind, [&app, id = std::move(id)] {
          auto result = server::start_server(app.app, *app.state, id);
          EXPECT_TRUE(result) << result.error();
          return result.has_value();
        }) {}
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
