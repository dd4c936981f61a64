#pragma once

// A program of the build running beside a test: its output lines collected as they come, waited
// for by content, and the program stopped at the end.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gui_support {

class Child {
 public:
  // `env` entries are added to the test's environment; an empty value removes the variable.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The first line (of standard output or error) that contains `text`, waiting up to `timeout`.
  // The defaults cover a web view, or a server's JVM, started or stopped on a loaded machine. A
  // program that has ended without the line (before the test had its end from `wait_exit`) throws
  // at once, with its name. The constructor throws likewise for a program that cannot be started.
  std::optional<std::string> wait_for_line(const std::string& text,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(120));
  // The exit status once the program has ended and what it wrote has been read (its web view's
  // processes are given a while to let go of the output), or nullopt after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(120));
  pid_t pid() const { return pid_; }
  // Every line so far.
  std::vector<std::string> lines();
  std::string output();

 private:
  void read_stream(int fd);

  pid_t pid_ = -1;
  std::string program_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::optional<int> status_;
  int streams_open_ = 2;
  std::vector<std::thread> readers_;
};

}  // namespace gui_support
