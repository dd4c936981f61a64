#pragma once

// One operation of a kind on one server at a time: a claim marks the server in a set of the
// application state for as long as it lives, and a second claim for the same server is refused.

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
