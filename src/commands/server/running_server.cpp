#include "commands/server/running_server.h"

void ServerThreads::enter() {
  std::lock_guard lock(mutex_);
  ++live_;
}

void ServerThreads::leave() {
  // Notified under the lock: once the count reaches zero the waiter may release the state, so
  // nothing here may touch it after the unlock.
  std::lock_guard lock(mutex_);
  --live_;
  changed_.notify_all();
}

bool ServerThreads::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, duration, [&] { return woken_; });
}

void ServerThreads::wake_all() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}

bool ServerThreads::wait_until_none(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return live_ == 0; });
}

int ServerThreads::live() {
  std::lock_guard lock(mutex_);
  return live_;
}
