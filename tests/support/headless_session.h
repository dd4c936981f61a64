#pragma once

// A live session with the headless driver (`quellorin-headless serve`): calls are written as JSON
// lines while the driver runs, and its reply, event and shell lines are collected as they come, so
// a test can wait for a task's reply and then for the events that follow it.
//
//   testing_support::HeadlessSession driver({{"LOCALAPPDATA", home}});
//   int id = driver.call("create_server", R"({"request":{...}})");
//   auto reply = driver.wait_for_reply(id);            // {"id":1,"reply":...} or {"id":1,"error":"..."}
//   driver.wait_for_line([](const std::string& l) { return l.find("\"server-log\"") != npos; });
//
// No wait outlasts a driver that has gone: a driver that cannot be started throws from the
// constructor, and a wait for a line that finds the driver ended (before the test has had its exit
// from `finish` or `wait_exit`) throws at once, with the program's name, how it ended and its error
// output.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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

  // Ends the input and waits for the driver to end; its exit code. A driver still running after
  // `kFinishLimit` is killed, and the test fails with its name.
  int finish();
  // Waits for the driver to end by itself, its input left open; its exit code (128+N for a death
  // by signal N), or nullopt after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  int pid() const;

  // The end of the input to the driver's end: its exit path stops each running server (its stop
  // budget) after answering the calls in flight (a transfer's own 180 s limit).
  static constexpr std::chrono::seconds kFinishLimit{240};

 private:
  struct State;
  int send(const std::string& kind, const std::string& name, const std::string& args_json);
  std::optional<int> wait_status(std::chrono::milliseconds timeout);
  int collect(int status);

  std::shared_ptr<State> state_;
  int input_ = -1;
  int next_id_ = 1;
  std::optional<int> exit_code_;  // once the test has had it
  std::thread pump_, reaper_;
};

}  // namespace testing_support
