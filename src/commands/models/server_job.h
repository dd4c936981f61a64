#pragma once

// One operation of a kind on one server at a time: a claim marks the server in a set of the
// application state for as long as it lives, and a second claim for the same server is refused.
// Turns are the waiting form: a second turn on the same key waits until the first is let go.

#include <condition_variable>
#include <expected>
#include <set>
#include <string>
#include <string_view>

#include "common/mutex.h"

class ServerJob {
 public:
  using Jobs = common::Poisonable<std::set<std::string>>;

  // Refused with `busy_text` while `jobs` holds the server (with the poisoned-lock text when the
  // set's lock is poisoned).
  static std::expected<ServerJob, std::string> claim(Jobs& jobs, std::string server_id, std::string_view busy_text);
  ServerJob(ServerJob&& other) noexcept;
  ServerJob& operator=(ServerJob&&) = delete;
  ~ServerJob();

 private:
  ServerJob(Jobs& jobs, std::string server_id) : jobs_(&jobs), server_id_(std::move(server_id)) {}
  Jobs* jobs_;
  std::string server_id_;
};

class ServerTurns;

// A held turn; let go when it goes out of scope.
class ServerTurn {
 public:
  ServerTurn(ServerTurn&& other) noexcept;
  ServerTurn& operator=(ServerTurn&&) = delete;
  ~ServerTurn();

 private:
  friend class ServerTurns;
  ServerTurn(ServerTurns& turns, std::string key) : turns_(&turns), key_(std::move(key)) {}
  ServerTurns* turns_;
  std::string key_;
};

// Keys (a server id, or a server's file) that an operation works on now; the next operation on a
// key waits its turn. Only inserts and erases run under the set's lock, so it never poisons.
class ServerTurns {
 public:
  ServerTurn take(std::string key);

 private:
  friend class ServerTurn;
  void release(const std::string& key);
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> held_;
};
