#include "platform/gtk/loop.h"

#include <glib.h>

namespace platform::gtk {

void post_to_loop(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void on_loop(std::function<void()> work) {
  if (g_main_context_is_owner(g_main_context_default())) {
    work();
  } else {
    post_to_loop(std::move(work));
  }
}

}  // namespace platform::gtk
