// Builds a tray icon with the GTK shell's tray layer and reports the chosen menu item:
//   tray_probe ICON-FILE        prints "ready" once the icon exists, "chosen <id>" when an item is
//                               chosen, and after the item "quit" hides the icon and ends
//   tray_probe ICON-FILE host   prints "host shown" or "host none" (whether a status-notifier host
//                               shows the icon) once the icon exists, then hides it and ends

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#include "platform/gtk/tray.h"

namespace {

// The status change goes out on the bus before the loop ends: queued first, then flushed.
void hide_and_quit(platform::gtk::IndicatorTray& tray) {
  tray.set_visible(false);
  g_idle_add([](gpointer) -> gboolean {
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  bool host_check = argc == 3 && std::strcmp(argv[2], "host") == 0;
  if ((argc != 2 && !host_check) || !gtk_init_check(nullptr, nullptr)) {
    std::fputs("usage: tray_probe ICON-FILE [host] (with a display)\n", stderr);
    return 2;
  }
  platform::gtk::IndicatorTray tray(argv[1]);
  tray.set_menu({
      {"open", "Quellorin 열기", true, false},
      {"", "", true, true},
      {"status", "실행 중인 서버 0개", false, false},
      {"quit", "완전히 종료", true, false},
  });
  tray.set_tooltip("Quellorin - 예약 1개 활성");
  auto* tray_ptr = &tray;
  tray.on_menu([tray = tray_ptr](const std::string& id) {
    std::printf("chosen %s\n", id.c_str());
    std::fflush(stdout);
    if (id == "quit") hide_and_quit(*tray);
  });
  if (auto made = tray.create("quellorin-probe"); !made) {
    std::fprintf(stderr, "tray: %s\n", made.error().c_str());
    return 1;
  }
  std::puts("ready");
  if (host_check) {
    std::printf("host %s\n", tray.shown_by_host() ? "shown" : "none");
    hide_and_quit(tray);
  }
  std::fflush(stdout);
  gtk_main();
  return 0;
}
