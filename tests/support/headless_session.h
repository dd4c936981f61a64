#pragma once

// A live session with the headless driver (`quellorin-headless serve`): calls are written as JSON
// lines while the driver runs, and its reply, event and shell lines are collected as they come, so
// a test can wait for a task's reply and then for the events that follow it.
//
//   testing_support::HeadlessSession driver({{"LOCALAPPDATA", home}});
//   int id = driver.call("create_server", R"({"request":{...}})");
//   auto reply = driver.wait_for_reply(id);            // {"id":1,"reply":...} or {"id":1,"error":"..."}
//   driver.wait_for_line([](const std::string& l) { return l.find("\"server-log\"") != npos; });

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

class HeadlessSession {
 public:
  // `env` entries are added to (or replace those of) the test's own environment.
  explicit HeadlessSession(const std::map<std::string, std::string>& env = {});
  // The same with another build of the driver (a test build, or a copy of it).
  HeadlessSession(const std::map<std::string, std::string>& env, const std::string& program);
  // Ends the input and waits for the driver to leave by its exit path.
  ~HeadlessSession();
  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;

  // Sends {"id":N,"cmd":...,"args":...}; gives N.
  int call(const std::string& command, const std::string& args_json = "{}");
  // Sends a shell operation {"id":N,"op":...,"args":...}; gives N.
  int operation(const std::string& op, const std::string& args_json = "{}");
  // Sends one line as it stands ({"tray":"ITEM-ID"}, {"close":"main"} ...).
  void send_line(const std::string& line);

  // The first output line that satisfies `match` (also one that came before the call). The default
  // covers a server's JVM starting on a loaded machine.
  std::optional<std::string> wait_for_line(const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(120));
  // The reply or error line of a call. The default outlasts the program's own 180 s limit for a
  // transfer, so a slow download ends in the program's answer, never in the test's wait.
  std::optional<std::string> wait_for_reply(int id, std::chrono::milliseconds timeout = std::chrono::seconds(240));

  std::string error_output();

  // Lines for which `taken` answers true are handed to it (on the reading thread, one at a time)
  // and not kept: a flood's lines would fill the test's memory.
  void take_lines(std::function<bool(std::string_view line)> taken);
  // Stops reading the driver's output until resume_reading, as a page that does not keep up.
  void pause_reading();
  void resume_reading();

  // Ends the input and waits for the driver to end; its exit code.
  int finish();
  // Waits for the driver to end by itself, its input left open; its exit code (128+N for a death
  // by signal N), or nullopt after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  int pid() const { return pid_; }

 private:
  int send(const std::string& kind, const std::string& name, const std::string& args_json);
  void read_lines(int fd);
  void read_errors(int fd);
  void collected(int status);

  int pid_ = -1;
  int input_ = -1;
  int next_id_ = 1;
  std::optional<int> exit_code_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::function<bool(std::string_view)> taken_;
  bool paused_ = false;
  std::string errors_;
  std::thread out_reader_, err_reader_;
};

}  // namespace testing_support
