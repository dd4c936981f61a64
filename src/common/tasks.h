#pragma once

// The asynchronous task runtime: a small worker pool for the long commands and a separate pool
// for the blocking work inside them. Neither is ever joined by its callers; threads end with the
// process.

#include <functional>
#include <future>
#include <type_traits>

namespace tasks {

// Runs `work` on a worker thread of the task runtime.
void spawn(std::function<void()> work);

// Runs `work` on the one thread kept for work that must come from a thread living as long as the
// process (a child's parent-death signal follows the thread that forked it), one item at a time.
void spawn_on_lasting_thread(std::function<void()> work);

// Runs `work` on a blocking worker thread; the future yields its result.
void spawn_blocking_raw(std::function<void()> work);

template <class F>
auto spawn_blocking(F&& f) -> std::future<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
  auto future = task->get_future();
  spawn_blocking_raw([task] { (*task)(); });
  return future;
}

}  // namespace tasks
