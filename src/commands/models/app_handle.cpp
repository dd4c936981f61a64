#include "commands/models/app_handle.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/shell.h"

struct AppHandle::EventQueue {
  std::mutex mutex;
  std::vector<platform::ShellEvent> pending;
  bool flush_posted = false;
};

AppHandle::AppHandle(platform::Shell& shell, AppState& state)
    : shell_(&shell), state_(&state), events_(std::make_shared<EventQueue>()) {}

void AppHandle::emit(std::string name, std::string payload) const {
  bool post = false;
  {
    std::lock_guard lock(events_->mutex);
    events_->pending.push_back({std::move(name), std::move(payload)});
    post = !std::exchange(events_->flush_posted, true);
  }
  if (post) post_flush();
}

void AppHandle::emit_all(std::vector<platform::ShellEvent> events) const {
  if (events.empty()) return;
  bool post = false;
  {
    std::lock_guard lock(events_->mutex);
    auto& pending = events_->pending;
    if (pending.empty()) {
      // Most often the loop has taken everything before: the events become the queue as they are.
      pending = std::move(events);
    } else {
      // Room for all at once, still doubling, so that many batches between two deliveries move
      // the queue as seldom as events one by one would.
      if (pending.capacity() < pending.size() + events.size()) {
        pending.reserve(std::max(pending.size() + events.size(), 2 * pending.capacity()));
      }
      std::move(events.begin(), events.end(), std::back_inserter(pending));
    }
    post = !std::exchange(events_->flush_posted, true);
  }
  if (post) post_flush();
}

void AppHandle::post_flush() const {
  // Everything queued until the loop gets to this runs as one delivery.
  shell_->post([queue = events_, shell = shell_] {
    std::vector<platform::ShellEvent> batch;
    {
      std::lock_guard lock(queue->mutex);
      batch.swap(queue->pending);
      queue->flush_posted = false;
    }
    if (!batch.empty()) shell->deliver_events(std::move(batch));
  });
}
