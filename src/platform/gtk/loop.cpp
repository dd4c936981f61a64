/*
 * Hands callables to the default GLib main context: run at once when the caller owns it or is the
 * marked thread, else queued as a one-shot source.
 */
#include "platform/gtk/loop.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace platform::gtk {

void post_to_loop(std::function<void()> work) {
  // The copy must outlive this call; the destroy notifier frees it with the source, even if the
  // work never ran.
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {
std::atomic<std::thread::id> loop_thread{};
}  // namespace

void mark_loop_thread() { loop_thread.store(std::this_thread::get_id()); }

void on_loop(std::function<void()> work) {
  if (g_main_context_is_owner(g_main_context_default()) || std::this_thread::get_id() == loop_thread.load()) {
    work();
  } else {
    post_to_loop(std::move(work));
  }
}

}  // namespace platform::gtk
