/*
 * Drives an app indicator from state held in the tray object. Setters carry their values to the
 * GTK loop with `on_loop`, compare them with what is stored and only on a change call the matching
 * `apply_` step. Those steps do nothing while there is no indicator, so values set before `create`
 * are just stored, and `create` sends them at its end. A chosen menu item comes back through
 * `chosen` to the stored handler.
 */
#include "platform/gtk/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <memory>

#include "platform/gtk/loop.h"

namespace platform::gtk {
namespace {

// What a menu item's signal carries: the tray and the item's id.
using BoundItem = std::pair<IndicatorTray*, std::string>;

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr int kWatcherAnswerMs = 1000;

}  // namespace

IndicatorTray::IndicatorTray(std::filesystem::path icon_file) : icon_file_(std::move(icon_file)) {}

IndicatorTray::~IndicatorTray() {
  if (indicator_) g_object_unref(indicator_);
}

std::expected<void, std::string> IndicatorTray::create(std::string_view id) {
  if (indicator_) return {};
  std::string id_text(id);
  if (id_text.empty()) return std::unexpected(std::string("a tray icon needs an id"));
  // For "/opt/app/tray.png" the indicator gets the icon name "tray" and the theme path "/opt/app".
  std::string icon_name = icon_file_.stem().string();
  indicator_ = app_indicator_new_with_path(id_text.c_str(), icon_name.c_str(),
                                           APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                           icon_file_.parent_path().c_str());
  if (!indicator_) return std::unexpected(std::string("the tray icon cannot be created"));
  {
    // The lock covers `id_` alone, because `exists` may read it from another thread at this
    // moment.
    std::lock_guard lock(id_mutex_);
    id_ = id_text;
  }
  // An indicator without a menu is never shown, so one is set at once.
  apply_menu();
  apply_title();
  apply_visible();
  return {};
}

bool IndicatorTray::exists(std::string_view id) {
  std::lock_guard lock(id_mutex_);
  // Until `create` succeeds `id_` is empty; the first test keeps an empty `id` from matching it.
  return !id_.empty() && id_ == id;
}

void IndicatorTray::set_menu(const std::vector<TrayMenuItem>& items) {
  // `items` is captured by copy, since queued work may run after the caller's vector is gone.
  on_loop([this, items] {
    if (items == items_) return;
    items_ = items;
    apply_menu();
  });
}

void IndicatorTray::set_tooltip(std::string_view text) {
  on_loop([this, text = std::string(text)] {
    if (text == title_) return;
    title_ = text;
    apply_title();
  });
}

void IndicatorTray::set_visible(bool visible) {
  on_loop([this, visible] {
    if (visible == visible_) return;
    visible_ = visible;
    apply_visible();
  });
}

// Blocks the calling thread and reads no member, so it needs neither the loop nor the lock. No
// session bus, no watcher, a failed call or no answer within `kWatcherAnswerMs` all give false.
bool IndicatorTray::shown_by_host() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  // The indicator registers with any watcher, but only a registered host draws it.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kWatcherName, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kWatcherAnswerMs, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // The type is checked first because `g_variant_get_boolean` accepts nothing but a boolean.
  bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

void IndicatorTray::on_menu(std::function<void(const std::string& id)> handler) {
  on_loop([this, handler = std::move(handler)] { handler_ = handler; });
}

void IndicatorTray::chosen(const std::string& id) {
  if (handler_) handler_(id);
}

void IndicatorTray::apply_menu() {
  if (!indicator_) return;
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items_) {
    if (item.separator) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_sensitive(entry, item.enabled);
    // The id travels with the widget and dies with it when the menu is replaced.
    g_signal_connect_data(
        entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
          auto* bound = static_cast<BoundItem*>(data);
          bound->first->chosen(bound->second);
        }),
        new BoundItem(this, item.id), [](gpointer data, GClosure*) { delete static_cast<BoundItem*>(data); },
        GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  // New menu items start hidden, so they are shown before the indicator takes the menu.
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
}

void IndicatorTray::apply_title() {
  if (indicator_) app_indicator_set_title(indicator_, title_.c_str());
}

void IndicatorTray::apply_visible() {
  if (indicator_) {
    // Passive hides the icon but keeps the indicator with its menu and title for the next showing.
    app_indicator_set_status(indicator_, visible_ ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  }
}

}  // namespace platform::gtk
