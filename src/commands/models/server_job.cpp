/*
 * Implements two guards that mark a key in a shared set and unmark it on destruction: ServerJob
 * refuses a busy server, ServerTurn waits. Both keep a pointer to their owner, which must outlive
 * them.
 */
#include "commands/models/server_job.h"

#include <utility>

std::expected<ServerJob, std::string> ServerJob::claim(Jobs& jobs, std::string server_id, std::string_view busy_text) {
  auto marked = jobs.lock();
  if (marked.poisoned()) return std::unexpected(std::string(common::poisoned_lock_text));
  // insert() tests and marks in one step under the lock, so of two simultaneous claims just one
  // succeeds.
  if (!marked->insert(server_id).second) return std::unexpected(std::string(busy_text));
  return ServerJob(jobs, std::move(server_id));
}

// Nulling the source matters already in claim(): the temporary moved into the result is destroyed
// there and would otherwise erase the fresh mark.
ServerJob::ServerJob(ServerJob&& other) noexcept
    : jobs_(std::exchange(other.jobs_, nullptr)), server_id_(std::move(other.server_id_)) {}

ServerJob::~ServerJob() {
  if (jobs_ != nullptr) jobs_->lock()->erase(server_id_);
}

ServerTurn ServerTurns::take(std::string key) {
  std::unique_lock lock(mutex_);
  // The wait gives up the mutex while sleeping and holds it again for the insert. A thread that
  // already holds this key would wait for itself forever.
  released_.wait(lock, [&] { return !held_.contains(key); });
  held_.insert(key);
  return ServerTurn(*this, std::move(key));
}

void ServerTurns::release(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    held_.erase(key);
  }
  // Waiters for different keys share one condition variable. notify_one() might wake only a waiter
  // for another key, which would sleep again while the right one stays asleep.
  released_.notify_all();
}

ServerTurn::ServerTurn(ServerTurn&& other) noexcept
    : turns_(std::exchange(other.turns_, nullptr)), key_(std::move(other.key_)) {}

ServerTurn::~ServerTurn() {
  if (turns_ != nullptr) turns_->release(key_);
}
