#include "commands/models/server_job.h"

#include <utility>

std::expected<ServerJob, std::string> ServerJob::claim(Jobs& jobs, std::string server_id, std::string_view busy_text) {
  auto marked = jobs.lock();
  if (marked.poisoned()) return std::unexpected(std::string(common::poisoned_lock_text));
  if (!marked->insert(server_id).second) return std::unexpected(std::string(busy_text));
  return ServerJob(jobs, std::move(server_id));
}

ServerJob::ServerJob(ServerJob&& other) noexcept
    : jobs_(std::exchange(other.jobs_, nullptr)), server_id_(std::move(other.server_id_)) {}

ServerJob::~ServerJob() {
  if (jobs_ != nullptr) jobs_->lock()->erase(server_id_);
}
