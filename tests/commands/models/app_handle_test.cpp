// The event queue of the application handle against a page that takes its batches only when the
// test lets it: every event delivered in order, a server's console lines bounded while they wait,
// the oldest giving way to one skip notice in their place.

#include "commands/models/app_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "commands/models/app_state.h"
#include "support/fake_server.h"
#include "support/test_shell.h"

namespace {

using namespace std::chrono_literals;
constexpr std::size_t kBound = AppHandle::kWaitingConsoleLines;

// The recording shell, but a page that keeps a batch until the test releases it.
class HeldPage : public testing_support::TestShell {
 public:
  void deliver_events(std::vector<platform::ShellEvent> events, std::function<void()> taken) override {
    TestShell::deliver_events(std::move(events), [] {});
    std::lock_guard lock(mutex_);
    ++batches_;
    held_ = std::move(taken);
  }
  // Lets the page finish its batch; the next one is delivered from the queue.
  void release() {
    std::function<void()> taken;
    {
      std::lock_guard lock(mutex_);
      taken = std::exchange(held_, nullptr);
    }
    ASSERT_TRUE(taken);
    run_on_loop(taken);
  }
  int batches() {
    std::lock_guard lock(mutex_);
    return batches_;
  }

 private:
  std::mutex mutex_;
  std::function<void()> held_;
  int batches_ = 0;
};

platform::ShellEvent notice(std::string_view id, std::uint64_t skipped) {
  return {"server-log", "skip " + std::string(id) + " " + std::to_string(skipped)};
}

// Lines `from` to `to` of a server, each payload "ID:N".
std::vector<platform::ShellEvent> lines(const std::string& id, int from, int to) {
  std::vector<platform::ShellEvent> out;
  for (int n = from; n <= to; ++n) out.push_back({"server-log", id + ":" + std::to_string(n)});
  return out;
}

// What was delivered after the first batch, runs of lines written "ID:FIRST-LAST".
std::vector<std::string> delivered_after_first(HeldPage& page) {
  std::vector<std::string> out;
  auto events = page.events();
  for (std::size_t i = 1; i < events.size(); ++i) {
    const auto& e = events[i];
    const auto colon = e.payload.find(':');
    if (e.name != "server-log" || colon == std::string::npos) {
      out.push_back(e.name == "server-log" ? e.payload : e.name + " " + e.payload);
      continue;
    }
    const std::string id = e.payload.substr(0, colon);
    const int n = std::stoi(e.payload.substr(colon + 1));
    if (!out.empty() && out.back().starts_with(id + ":")) {
      auto& last = out.back();
      const auto dash = last.find('-');
      if (std::stoi(last.substr(dash + 1)) == n - 1) {
        last = last.substr(0, dash + 1) + std::to_string(n);
        continue;
      }
    }
    out.push_back(id + ":" + std::to_string(n) + "-" + std::to_string(n));
  }
  return out;
}

// What the page is handed after its first batch when `emit` queues events while the page holds
// that batch; then nothing waits any more, and the next event is a batch of its own.
std::vector<std::string> delivered_while_held(const std::function<void(const AppHandle&)>& emit) {
  HeldPage page;
  AppState state;
  AppHandle app(page, state);
  app.emit("first", "f");
  if (!testing_support::wait_until([&] { return page.batches() == 1; }, 60s)) {
    ADD_FAILURE() << "no first batch";
    return {};
  }
  emit(app);
  page.release();
  if (!testing_support::wait_until([&] { return page.batches() == 2; }, 60s)) {
    ADD_FAILURE() << "no second batch";
    return {};
  }
  auto delivered = delivered_after_first(page);
  page.release();
  app.emit("later", "l");
  EXPECT_TRUE(testing_support::wait_until([&] { return page.batches() == 3; }, 60s));
  EXPECT_EQ(page.events().back().name, "later");
  return delivered;
}

struct Emission {
  std::string event;  // a plain event's name, or empty for lines
  std::string id;
  int from = 0, to = 0;
};

TEST(EventQueue, WhileThePageIsBusyAServersOldestWaitingLinesGiveWayToOneNotice) {
  const int b = static_cast<int>(kBound);
  struct Case {
    const char* what;
    std::vector<Emission> emitted;
    std::vector<std::string> delivered;
  };
  const std::vector<Case> cases = {
      {"under the bound nothing is dropped",
       {{"", "a", 1, b - 1}, {"status", "", 0, 0}, {"", "a", b, b}},
       {"a:1-" + std::to_string(b - 1), "status s", "a:" + std::to_string(b) + "-" + std::to_string(b)}},
      {"the notice stands before the oldest line kept, inside its run",
       {{"", "a", 1, 6000}, {"status", "", 0, 0}, {"", "a", 6001, b + 3001}},
       {"skip a 3001", "a:3002-6000", "status s", "a:6001-" + std::to_string(b + 3001)}},
      {"a run that gave way wholly hands the count on, past the events between",
       {{"", "a", 1, 600}, {"status", "", 0, 0}, {"", "a", 601, 1000}, {"", "a", 1001, b + 1500}},
       {"status s", "skip a 1500", "a:1501-" + std::to_string(b + 1500)}},
      {"one batch larger than the bound keeps its newest lines",
       {{"", "a", 1, 3 * b}},
       {"skip a " + std::to_string(2 * b), "a:" + std::to_string(2 * b + 1) + "-" + std::to_string(3 * b)}},
      {"each server has its own bound, and another server's lines stay",
       {{"", "a", 1, b}, {"", "q", 1, 5}, {"", "a", b + 1, b + 20}, {"status", "", 0, 0}, {"", "q", 6, 6}},
       {"skip a 20", "a:21-" + std::to_string(b), "q:1-5", "a:" + std::to_string(b + 1) + "-" + std::to_string(b + 20),
        "status s", "q:6-6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(delivered_while_held([&](const AppHandle& app) {
                for (const auto& e : c.emitted) {
                  if (!e.event.empty()) {
                    app.emit(e.event, "s");
                  } else {
                    app.emit_console_lines(e.id, lines(e.id, e.from, e.to), &notice);
                  }
                }
              }),
              c.delivered);
  }
}

// Long lines meet the byte bound long before the count: of 10,000 lines of 64 KiB (as many as
// the count bound lets wait) only the newest that fit in the bytes wait, and the notice counts
// the rest. A line longer than the whole bound still stays when it is the newest.
TEST(EventQueue, ServersWaitingLinesAreBoundedInBytesAsWell) {
  constexpr std::size_t kLong = 64 * 1024;
  constexpr int kKept = static_cast<int>(AppHandle::kWaitingConsoleBytes / kLong);
  const auto long_lines = [](int from, int to, std::size_t size) {
    auto out = lines("a", from, to);
    for (auto& line : out) line.payload.resize(size, 'x');
    return out;
  };
  struct Case {
    const char* what;
    int count;
    std::size_t size;
    std::vector<std::string> delivered;
  };
  const std::vector<Case> cases = {
      {"10,000 lines of 64 KiB", static_cast<int>(kBound), kLong,
       {"skip a " + std::to_string(kBound - kKept), "a:" + std::to_string(kBound - kKept + 1) + "-" + std::to_string(kBound)}},
      {"lines each as long as the bound", 3, AppHandle::kWaitingConsoleBytes + 1, {"skip a 2", "a:3-3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(delivered_while_held([&](const AppHandle& app) {
                // In runs of a hundred, as a reader hands them on: what waits never holds more than
                // the bound.
                for (int from = 1; from <= c.count; from += 100) {
                  app.emit_console_lines("a", long_lines(from, std::min(from + 99, c.count), c.size), &notice);
                }
              }),
              c.delivered);
  }
}

TEST(EventQueue, NoOtherEventIsEverDropped) {
  HeldPage page;
  AppState state;
  AppHandle app(page, state);
  app.emit("first", "f");
  ASSERT_TRUE(testing_support::wait_until([&] { return page.batches() == 1; }, 60s));
  for (int i = 0; i < 3 * static_cast<int>(kBound); ++i) app.emit("download-progress", std::to_string(i));
  page.release();
  ASSERT_TRUE(testing_support::wait_until([&] { return page.batches() == 2; }, 60s));
  auto events = page.events();
  ASSERT_EQ(events.size(), 3 * kBound + 1);
  for (std::size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i].payload, std::to_string(i - 1));
}

// A task's answer follows its events: work queued after them waits until the page has taken the
// batch that holds them, and the events queued after the work go in a later batch.
TEST(EventQueue, WorkAfterEventsRunsOnceThePageHasTakenThem) {
  HeldPage page;
  AppState state;
  AppHandle app(page, state);
  app.emit("first", "f");
  ASSERT_TRUE(testing_support::wait_until([&] { return page.batches() == 1; }, 60s));
  std::mutex mutex;
  std::vector<std::string> seen_by_work;
  app.emit_console_lines("a", lines("a", 1, 3), &notice);
  app.emit("download-progress", "99");
  app.after_events([&] {
    std::lock_guard lock(mutex);
    for (const auto& e : page.events()) seen_by_work.push_back(e.payload);
  });
  app.emit("later", "l");
  const auto work_ran = [&] {
    std::lock_guard lock(mutex);
    return !seen_by_work.empty();
  };
  page.release();
  ASSERT_TRUE(testing_support::wait_until([&] { return page.batches() == 2; }, 60s));
  EXPECT_FALSE(work_ran());
  page.release();
  ASSERT_TRUE(testing_support::wait_until([&] { return page.batches() == 3; }, 60s));
  ASSERT_TRUE(work_ran());
  EXPECT_EQ(seen_by_work, (std::vector<std::string>{"f", "a:1", "a:2", "a:3", "99"}));
  EXPECT_EQ(page.events().back().name, "later");
}

}  // namespace
