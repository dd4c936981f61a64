#pragma once

// The tray on libayatana-appindicator: an icon with an id, a menu of items and separators, a title
// in place of the tooltip (indicators have none), visibility, and the chosen item's id.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

typedef struct _AppIndicator AppIndicator;

namespace platform::gtk {

class IndicatorTray final : public Tray {
 public:
  // `icon_file` is a PNG; its folder becomes the icon theme path and its stem the icon name.
  explicit IndicatorTray(std::filesystem::path icon_file);
  ~IndicatorTray() override;

  // Event-loop thread only. A second call keeps the first icon.
  std::expected<void, std::string> create(std::string_view id) override;
  // The rest may be called from any thread; they take effect on the event loop. The indicator is
  // left untouched when nothing changed: a refresh comes every second, and re-sending a menu
  // redraws (or closes) the one the user has open.
  bool exists(std::string_view id) override;
  void set_menu(const std::vector<TrayMenuItem>& items) override;
  void set_tooltip(std::string_view text) override;
  void set_visible(bool visible) override;
  // Asks the watcher on the session bus (waiting a moment at most); callable from any thread.
  bool shown_by_host() override;
  void on_menu(std::function<void(const std::string& id)> handler) override;

  // A menu item was activated (event loop).
  void chosen(const std::string& id);

 private:
  void apply_menu();
  void apply_title();
  void apply_visible();

  std::filesystem::path icon_file_;
  AppIndicator* indicator_ = nullptr;
  // The created icon's id, read from any thread.
  std::mutex id_mutex_;
  std::string id_;
  // Kept on the event loop only.
  std::vector<TrayMenuItem> items_;
  std::string title_;
  bool visible_ = true;
  std::function<void(const std::string&)> handler_;
};

}  // namespace platform::gtk
