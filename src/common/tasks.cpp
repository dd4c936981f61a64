#include "common/tasks.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tasks {
namespace {

// A pool that starts a new thread whenever queued work outnumbers the idle threads, up to
// `max_threads`; idle threads wait for more work. Work beyond the cap queues.
class Pool {
 public:
  explicit Pool(std::size_t max_threads) : max_threads_(max_threads) {}

  void submit(std::function<void()> work) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(work));
    // Keep at least one idle thread per queued item, so long work never starves later work.
    if (queue_.size() > idle_ && threads_ < max_threads_) {
      ++threads_;
      std::thread([this] { run(); }).detach();
    }
    ready_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      while (queue_.empty()) {
        ++idle_;
        ready_.wait(lock);
        --idle_;
      }
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::size_t max_threads_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

// Pools live for the whole process and are never destroyed: detached threads keep using them.
Pool& workers() {
  static Pool* pool = new Pool(32);
  return *pool;
}

Pool& blocking() {
  static Pool* pool = new Pool(512);
  return *pool;
}

// Its one thread, once started, waits for work until the process ends.
Pool& lasting() {
  static Pool* pool = new Pool(1);
  return *pool;
}

}  // namespace

void spawn(std::function<void()> work) { workers().submit(std::move(work)); }

void spawn_on_lasting_thread(std::function<void()> work) { lasting().submit(std::move(work)); }

void spawn_blocking_raw(std::function<void()> work) { blocking().submit(std::move(work)); }

}  // namespace tasks
