#pragma once

// The desktop application as start-up builds it: one window with a web view showing the program's
// page, the page bridge `window.__QUELLORIN__`, and the event loop. The GTK shell implements it
// (src/platform/gtk/); start-up fills in the context and the handlers and runs it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/scratch_file.h"
#include "platform/shell.h"

namespace platform {

struct WindowSettings {
  std::string label;  // "main"
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// One file of the page as the web view is served it.
struct PageFile {
  std::string body;
  std::string content_type;
};

// What the shell carries, fixed before the application is built.
struct DesktopContext {
  std::string application_id;  // "com.quellorin.desktop"
  std::string app_version;     // answered by the bridge's appVersion()
  WindowSettings window;
  // The page lives at `scheme`://`host`/; `entry` is the document the window opens.
  std::string scheme;
  std::string host;
  std::string entry;
  // Sent with every page file as its Content-Security-Policy header.
  std::string content_policy;
  // The file of a request path ("/index.html"), or nullopt for "not found".
  std::function<std::optional<PageFile>(std::string_view path)> page;
  // The program file as it was at start-up: a restart starts it (after an update, the new file).
  std::filesystem::path program_file;
  // The program's icon, a PNG file (window and tray).
  std::filesystem::path icon_file;
  // The web view's own data (local storage, IndexedDB, caches).
  std::filesystem::path web_data_dir;
  // The page's console messages go to standard output (test pages report through them).
  bool page_console = false;
  // Every page call, and every refused one, is written to standard error.
  bool trace_calls = false;
  // The opener writes "open TARGET" to standard error instead of starting a program.
  bool record_opens = false;
};

// Where the bytes of one upload of the page go (the bridge's upload(blob)). Dropping it before it
// has finished drops what was written.
class UploadSink {
 public:
  virtual ~UploadSink() = default;
  // Piece `index` of the upload; callable from any thread, several at once.
  virtual std::expected<void, std::string> write(std::uint64_t index, std::string_view bytes) = 0;
  // Or all of it at once from a file the user chose in the window, instead of any piece.
  virtual std::expected<void, std::string> copy(SourceFile& source) = 0;
  // Once every piece has arrived: the path of the file that holds them, which the page then names.
  virtual std::expected<std::string, std::string> finish() = 0;
};

// Called on the event-loop thread; may be called from any thread, exactly once.
using Respond = std::function<void(std::expected<std::string, std::string>)>;

struct DesktopHandlers {
  // The set-up step: runs once the event loop is ready and the window exists. Its error ends the program.
  std::function<std::expected<void, std::string>(Shell& shell)> setup;
  // The close request of a window (by its label); true holds the close back. Unset: never held.
  std::function<bool(Shell& shell, std::string_view window_label)> close_requested;
  // A command call of the page: the command's name and its arguments as a JSON object text.
  // `respond` takes the compact JSON reply or the error text.
  std::function<void(Shell& shell, std::string command, std::string args_json, Respond respond)> invoke;
  // The page's other shell operations ("updater.check", "relaunch" …) with their arguments as JSON
  // text; `on_event` hands an event (a JSON text) to the call's listener, from any thread, until
  // `respond`. Unset: refused.
  std::function<void(Shell& shell, std::string operation, std::string args_json,
                     std::function<void(std::string)> on_event, Respond respond)>
      operation;
  // A new upload of the page: `size` bytes in pieces of `piece` bytes (or copied whole), or the
  // refusal's text. Unset: refused.
  std::function<std::expected<std::shared_ptr<UploadSink>, std::string>(std::uint64_t size, std::uint64_t piece)>
      upload;
  // The page's document has been loaded anew (first load, reload, after its process crashed).
  std::function<void(Shell& shell)> page_loaded;
  // A later start of the program on the same data folder asked for the window (event loop).
  std::function<void(Shell& shell)> activated;
};

// What a start finds on its data folder (`DesktopApp::claim_instance`).
enum class InstanceClaim {
  Claimed,     // this program now holds the folder
  HandedOver,  // a window already runs on it and has been asked to show itself; this one ends
  InUse,       // another program holds it and cannot be reached (the headless driver, no session bus)
};

class DesktopApp {
 public:
  virtual ~DesktopApp() = default;
  virtual Shell& shell() = 0;
  // One program per data folder, before `run`: a window that holds `application_id` on the
  // session bus is asked to show itself; otherwise `lock_file` is locked for the life of this
  // program (until a restart hands it on). A lock file that cannot be opened is the error.
  virtual std::expected<InstanceClaim, std::error_code> claim_instance(const std::string& application_id,
                                                                       const std::filesystem::path& lock_file) = 0;
  // Creates the window with its page, runs the set-up step and then the event loop until an exit
  // is asked for; returns the exit code, or the set-up step's error.
  virtual std::expected<int, std::string> run() = 0;
};

// Starts the toolkit (a missing display fails here) and the web view's services.
std::expected<std::unique_ptr<DesktopApp>, std::string> build_desktop_app(DesktopContext context,
                                                                          DesktopHandlers handlers);

}  // namespace platform
