// A server that prints without end, through the headless driver: 2 GiB of short lines from a real
// JVM, first while nobody reads the driver's output (a page that does not keep up), then read as
// fast as the test can. The driver's memory stays bounded, its answers stay prompt, the lines that
// gave way are counted by a notice in their place, and the console log keeps every line. The same
// with lines of 64 KiB, which meet the byte bound of what waits long before its count.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/fake_server.h"
#include "support/headless_session.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kFloodBytes = std::uint64_t{2} << 30;
constexpr std::uint64_t kLineBytes = 150;
constexpr std::uint64_t kFloodLines = (kFloodBytes + kLineBytes - 1) / kLineBytes;
constexpr long kResidentLimitKib = 300 * 1024;
constexpr std::string_view kFloodLine = "flood line ";

std::uint64_t size_of(const fs::path& file) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

std::uint64_t number_after(std::string_view text, std::string_view head) {
  std::uint64_t n = 0;
  if (text.starts_with(head)) std::from_chars(text.data() + head.size(), text.data() + text.size(), n);
  return n;
}

// The flood's `server-log` lines as the driver writes them, followed one by one.
struct FloodSeen {
  std::uint64_t last = 0;       // number of the last flood line delivered
  std::uint64_t delivered = 0;  // flood lines delivered
  std::uint64_t skipped = 0;    // lines the notices say gave way
  std::atomic<std::uint64_t> notices{0};
  std::uint64_t gap = 0;  // skipped since the last line delivered
  std::uint64_t out_of_place = 0;
  std::atomic<bool> over{false};

  // True for the lines it takes (flood lines and notices), which the session then keeps not.
  bool take(std::string_view line) {
    static constexpr std::string_view kHead = R"({"event":"server-log","payload":{"serverId":"flood","line":")";
    if (!line.starts_with(kHead)) return false;
    line.remove_prefix(kHead.size());
    if (line.starts_with(kFloodLine)) {
      const std::uint64_t n = number_after(line, kFloodLine);
      if (n != last + gap + 1) ++out_of_place;
      last = n;
      gap = 0;
      ++delivered;
      return true;
    }
    if (line.starts_with("Quellorin: ") && line.find("줄을 건너뛰었습니다.\"") != std::string_view::npos) {
      const std::uint64_t n = number_after(line, "Quellorin: ");
      // One notice for every gap, never two in a row.
      if (n == 0 || gap != 0) ++out_of_place;
      gap += n;
      skipped += n;
      ++notices;
      return true;
    }
    if (line.starts_with("flood over\"")) over.store(true);
    return false;
  }
};

// The fake server "flood" run by the headless driver, its flood of `bytes` in lines of `length`
// bytes waiting for the command "flood"; the driver's flood lines followed, and its resident memory
// watched from the start until `stop_watching`.
class FloodRun {
 public:
  FloodRun(std::uint64_t bytes, std::uint64_t length)
      : server_(home_.add_server("flood",
                                 "done\nawait flood\nflood-bytes " + std::to_string(bytes) + " " +
                                     std::to_string(length) + "\nprint flood over\n",
                                 {.runtime_json = testing_support::runtime_json({{"ramMb", 64}})})),
        log(fs::path(server_.path) / "logs" / "quellorin-console.log"),
        driver({{"LOCALAPPDATA", (home_.root() / "home").string()}}) {
    driver.take_lines([this](std::string_view line) { return seen.take(line); });
  }
  ~FloodRun() { (void)stop_watching(); }

  // The server started and its "Done" seen; then the watch begins.
  testing::AssertionResult start() {
    if (!driver.wait_for_reply(driver.call("start_server", R"({"serverId":"flood"})"))) {
      return testing::AssertionFailure() << "no reply to the start";
    }
    if (!driver.wait_for_line([](const std::string& l) { return l.find("Done (1.0s)!") != std::string::npos; })) {
      return testing::AssertionFailure() << driver.error_output();
    }
    watcher_ = std::thread([this] {
      while (watching_.load()) {
        peak_kib_.store(std::max(peak_kib_.load(), resident_kib()));
        std::this_thread::sleep_for(20ms);
      }
    });
    return testing::AssertionSuccess();
  }
  long resident_kib() { return testing_support::resident_kib(std::to_string(driver.pid())); }
  // The peak of the watch.
  long stop_watching() {
    watching_.store(false);
    if (watcher_.joinable()) watcher_.join();
    return peak_kib_.load();
  }

 private:
  testing_support::RuntimeHome home_;
  ServerInstance server_;

 public:
  const fs::path log;
  // Before the driver, whose reading thread follows the lines into it until the driver has gone.
  FloodSeen seen;
  testing_support::HeadlessSession driver;

 private:
  std::atomic<bool> watching_{true};
  std::atomic<long> peak_kib_{0};
  std::thread watcher_;
};

TEST(ConsoleFlood, TwoGibibytesOfShortLinesHoldTheDriversMemoryAndItsAnswers) {
  FloodRun run(kFloodBytes, kLineBytes);
  ASSERT_TRUE(run.start());
  auto& driver = run.driver;
  auto& seen = run.seen;
  const fs::path& log = run.log;
  const auto began = std::chrono::steady_clock::now();

  // Half the flood while the output stands still: the driver cannot hand anything over.
  driver.pause_reading();
  const int go = driver.call("send_command", R"({"serverId":"flood","commandLine":"flood"})");
  EXPECT_TRUE(testing_support::wait_until([&] { return size_of(log) >= kFloodBytes / 2; }, 600s));
  const long paused_kib = run.resident_kib();
  driver.resume_reading();
  EXPECT_TRUE(driver.wait_for_reply(go));
  EXPECT_TRUE(testing_support::wait_until([&] { return seen.notices > 0; }, 120s)) << "no skip notice";

  // The other half read as it comes, with the driver's answers timed meanwhile.
  std::chrono::milliseconds slowest{0};
  int answered_during_flood = 0;
  while (size_of(log) < kFloodBytes) {
    const auto asked = std::chrono::steady_clock::now();
    auto reply = driver.wait_for_reply(driver.call("list_servers"), 120s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->find("\"reply\":[{\"id\":\"flood\""), std::string::npos) << *reply;
    slowest = std::max(slowest, took);
    if (size_of(log) < kFloodBytes) ++answered_during_flood;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(testing_support::wait_until([&] { return seen.over.load(); }, 600s));
  const auto flood_time = std::chrono::steady_clock::now() - began;
  const long peak_kib = run.stop_watching();

  // The session's reading thread has ended: what it counted can be read.
  EXPECT_EQ(driver.finish(), 0) << driver.error_output();
  EXPECT_LT(paused_kib, kResidentLimitKib);
  EXPECT_LT(peak_kib, kResidentLimitKib);
  EXPECT_GE(answered_during_flood, 1);
  EXPECT_LT(slowest, 1000ms);
  EXPECT_GE(seen.notices.load(), 1u);
  EXPECT_EQ(seen.out_of_place, 0u);
  EXPECT_EQ(seen.delivered + seen.skipped, kFloodLines);
  EXPECT_EQ(seen.gap, 0u);
  std::printf("flood: %.1f s, peak %ld KiB (paused %ld KiB), %llu lines delivered, %llu skipped in %llu notices, "
              "slowest answer %lld ms of %d\n",
              std::chrono::duration<double>(flood_time).count(), peak_kib, paused_kib,
              static_cast<unsigned long long>(seen.delivered), static_cast<unsigned long long>(seen.skipped),
              static_cast<unsigned long long>(seen.notices.load()), static_cast<long long>(slowest.count()),
              answered_during_flood);

  // The log keeps every line, in order, without the notices.
  std::ifstream in(log, std::ios::binary);
  std::string line;
  std::uint64_t flood_lines = 0, wrong = 0, notices = 0;
  while (std::getline(in, line)) {
    if (line.starts_with(kFloodLine)) {
      ++flood_lines;
      if (line.size() != kLineBytes - 1 || number_after(line, kFloodLine) != flood_lines) ++wrong;
    } else if (line.find("건너뛰었습니다") != std::string::npos) {
      ++notices;
    }
  }
  EXPECT_EQ(flood_lines, kFloodLines);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(notices, 0u);
}

// 10,000 lines of 64 KiB (640 MiB) while nobody reads the driver's output: as many lines as the
// count bound lets wait, which held whole would take the driver's memory into gigabytes.
TEST(ConsoleFlood, TenThousandWaitingLinesOf64KibHoldTheDriversMemory) {
  constexpr std::uint64_t kLongLine = 64 * 1024;
  constexpr std::uint64_t kLines = 10'000;
  FloodRun run(kLines * kLongLine, kLongLine);
  ASSERT_TRUE(run.start());
  auto& driver = run.driver;
  auto& seen = run.seen;
  const fs::path& log = run.log;
  driver.pause_reading();
  const int go = driver.call("send_command", R"({"serverId":"flood","commandLine":"flood"})");
  // The log takes every line while the output stands still; only what waits for the page gives way.
  EXPECT_TRUE(testing_support::wait_until([&] { return size_of(log) >= kLines * kLongLine; }, 600s));
  const long paused_kib = run.resident_kib();
  driver.resume_reading();
  EXPECT_TRUE(driver.wait_for_reply(go));
  EXPECT_TRUE(testing_support::wait_until([&] { return seen.over.load(); }, 600s));
  const long peak_kib = run.stop_watching();

  EXPECT_EQ(driver.finish(), 0) << driver.error_output();
  EXPECT_LT(paused_kib, kResidentLimitKib);
  EXPECT_LT(peak_kib, kResidentLimitKib);
  EXPECT_GE(seen.notices.load(), 1u);
  EXPECT_EQ(seen.out_of_place, 0u);
  EXPECT_EQ(seen.delivered + seen.skipped, kLines);
  EXPECT_EQ(seen.gap, 0u);
  std::printf("long lines: peak %ld KiB (paused %ld KiB), %llu lines delivered, %llu skipped in %llu notices\n",
              peak_kib, paused_kib, static_cast<unsigned long long>(seen.delivered),
              static_cast<unsigned long long>(seen.skipped), static_cast<unsigned long long>(seen.notices.load()));
}

}  // namespace
