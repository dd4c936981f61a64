// The GTK shell: the window "main" with a WebKitGTK view that shows the page from a custom scheme
// served from memory, the page bridge, navigation rules, the opener, the folder picker and the tray.

#include "platform/desktop.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/env.h"
#include "platform/file_lock.h"
#include "platform/gtk/bridge_script.h"
#include "platform/gtk/loop.h"
#include "platform/gtk/tray.h"
#include "platform/process.h"

namespace platform {
namespace {

using gtk::post_to_loop;

// The session bus connection made at start (see build_desktop_app).
std::atomic<GDBusConnection*> kept_session_bus{nullptr};

constexpr std::string_view kForeignCallText = "Quellorin: this frame may not call the program";

// WebKit's translations, for the file chooser's titles it would show itself.
constexpr const char* kWebKitTextDomain = "WebKitGTK-4.1";

std::string random_hex(std::size_t size) {
  unsigned char bytes[32];
  if (size > sizeof bytes || RAND_bytes(bytes, static_cast<int>(size)) != 1) std::abort();
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) hex += fmt::format("{:02x}", bytes[i]);
  return hex;
}

std::string make_secret() { return random_hex(32); }

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

bool has_scheme(std::string_view target) {
  auto colon = target.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;  // "C:" and paths are not schemes
  for (std::size_t i = 0; i < colon; ++i) {
    char c = target[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

bool opens_outside(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:");
}

// The local web map of the map plugin runs on the loopback address.
bool is_loopback_http(std::string_view uri) {
  for (std::string_view host : {"http://127.0.0.1", "http://localhost"}) {
    if (uri.starts_with(host) && (uri.size() == host.size() || uri[host.size()] == ':' || uri[host.size()] == '/')) {
      return true;
    }
  }
  return false;
}

class Desktop final : public DesktopApp, public Shell {
 public:
  Desktop(DesktopContext context, DesktopHandlers handlers)
      : context_(std::move(context)),
        handlers_(std::move(handlers)),
        origin_(context_.scheme + "://" + context_.host),
        secret_(make_secret()),
        tray_(context_.icon_file) {}

  std::expected<void, std::string> start_services() {
    std::error_code ec;
    std::filesystem::create_directories(context_.web_data_dir / "data", ec);
    if (ec) return std::unexpected(fmt::format("the web view's data folder cannot be created: {}", ec.message()));
    auto data = (context_.web_data_dir / "data").string();
    auto cache = (context_.web_data_dir / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(
        web_context_, context_.scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) { static_cast<Desktop*>(self)->serve(request); }, this,
        nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, context_.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, context_.scheme.c_str());
    return {};
  }

  Shell& shell() override { return *this; }

  std::expected<InstanceClaim, std::error_code> claim_instance(const std::string& application_id,
                                                               const std::filesystem::path& lock_file) override {
    if (g_application_id_is_valid(application_id.c_str())) {
      application_ = g_application_new(application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
      g_signal_connect(application_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                         auto* desktop = static_cast<Desktop*>(self);
                         desktop->trace("a later start asked for the window");
                         if (desktop->handlers_.activated) desktop->handlers_.activated(*desktop);
                       }),
                       this);
      GError* error = nullptr;
      // Without a session bus the registration succeeds as a program of its own: the lock decides.
      if (!g_application_register(application_, nullptr, &error)) {
        trace("no session-bus name for this data folder: {}", take_error(error));
      } else if (g_application_get_is_remote(application_)) {
        g_application_activate(application_);
        if (GDBusConnection* bus = g_application_get_dbus_connection(application_)) {
          g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        }
        return InstanceClaim::HandedOver;
      }
    }
    lock_file_ = lock_file;
    auto lock = try_lock_file(lock_file);
    if (!lock) {
      if (lock.error() == std::errc::resource_unavailable_try_again) return InstanceClaim::InUse;
      return std::unexpected(lock.error());
    }
    instance_lock_ = std::move(*lock);
    return InstanceClaim::Claimed;
  }

  std::expected<int, std::string> run() override {
    create_window();
    if (handlers_.setup) {
      auto ready = handlers_.setup(*this);
      if (!ready) return std::unexpected(ready.error());
    }
    gtk_main();
    // Closing the view lets its processes end in order, saving the page's storage, also when the
    // exit came from a command and not from the window.
    if (window_) gtk_widget_destroy(window_);
    return exit_code_.load();
  }

  // Shell
  void post(std::function<void()> work) override { post_to_loop(std::move(work)); }

  // The page's turn ends the delivery: a page slower than a flood would otherwise leave every
  // script waiting in the web process, without a bound.
  void deliver_events(std::vector<ShellEvent> events, std::function<void()> taken) override {
    if (!view_ || events.empty()) {
      taken();
      return;
    }
    std::vector<std::pair<std::string, std::string>> batch;
    batch.reserve(events.size());
    for (auto& e : events) batch.emplace_back(std::move(e.name), std::move(e.payload));
    std::string script = gtk::deliver_script(batch);
    // WebKit answers every evaluation, also one the page never ran (it went away, crashed or
    // threw), so the next batch always follows.
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void()>> taken(static_cast<std::function<void()>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value) g_object_unref(value);
          if (error) g_error_free(error);
          (*taken)();
        },
        new std::function<void()>(std::move(taken)));
  }

  std::expected<void, std::string> open(std::string_view target) override {
    if (context_.record_opens) {
      std::fprintf(stderr, "quellorin-shell: open %.*s\n", static_cast<int>(target.size()), target.data());
      std::fflush(stderr);
      return {};
    }
    std::string uri;
    if (has_scheme(target)) {
      uri = std::string(target);
    } else {
      std::error_code ec;
      auto path = std::filesystem::absolute(std::filesystem::path(std::string(target)), ec);
      GError* error = nullptr;
      gchar* file_uri = g_filename_to_uri(path.c_str(), nullptr, &error);
      if (!file_uri) return std::unexpected(take_error(error));
      uri = file_uri;
      g_free(file_uri);
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::unexpected(take_error(error));
    return {};
  }

  std::optional<std::string> pick_folder(std::string_view title, std::string_view start_folder) override {
    std::string title_text(title);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title_text.c_str(), window_ ? GTK_WINDOW(window_) : nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "선택",
        "취소");
    if (!start_folder.empty()) {
      std::string start(start_folder);
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
    }
    std::optional<std::string> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
        chosen = name;
        g_free(name);
      }
    }
    g_object_unref(chooser);
    return chosen;
  }

  void show_main_window() override {
    gtk::on_loop([this] {
      if (!window_) return;
      gtk_widget_show(window_);
      gtk_window_deiconify(GTK_WINDOW(window_));
    });
  }
  std::expected<void, std::string> hide_main_window() override {
    if (!window_alive_.load()) return std::unexpected(std::string("the window has been closed"));
    gtk::on_loop([this] {
      if (window_) gtk_widget_hide(window_);
    });
    return {};
  }
  void minimize_main_window() override {
    trace("minimising the window");
    gtk::on_loop([this] {
      if (window_) gtk_window_iconify(GTK_WINDOW(window_));
    });
  }
  bool has_main_window() override { return window_alive_.load(); }
  void focus_main_window() override {
    gtk::on_loop([this] {
      if (window_) gtk_window_present(GTK_WINDOW(window_));
    });
  }
  bool main_window_visible() override { return visible_.load(); }

  void exit(int code) override {
    exit_requested_.store(true);
    exit_code_.store(code);
    // Also from other threads, and before the loop runs: the loop ends once it gets to this.
    post_to_loop([] { gtk_main_quit(); });
  }

  std::expected<void, std::string> restart() override {
    // The path taken at start-up: once an update has replaced the program file, /proc/self/exe
    // names the deleted old one.
    if (context_.program_file.empty()) return std::unexpected(std::string("the program file is unknown"));
    // The new program takes the data folder over, so this one lets go of it first (and takes the
    // lock back when the start fails).
    bool held = instance_lock_ != nullptr;
    release_instance();
    if (auto started = launch_detached(context_.program_file, {}, false); !started) {
      if (held) {
        if (auto lock = try_lock_file(lock_file_)) instance_lock_ = std::move(*lock);
      }
      return std::unexpected(fmt::format("{}: {}", context_.program_file.string(), started.error().message()));
    }
    return {};
  }

  Tray& tray() override { return tray_; }

 private:
  // The window in its steps: the page's message channel, the web view that shows it, the
  // top-level window around the view; then the page is loaded.
  void create_window() {
    WebKitUserContentManager* content = create_content_manager();
    create_view(content);
    g_object_unref(content);
    create_top_level();

    std::string entry = origin_ + context_.entry;
    webkit_web_view_load_uri(view_, entry.c_str());
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
  }

  // The bridge script injected at each page's start and the handler its messages reach.
  WebKitUserContentManager* create_content_manager() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string script = gtk::bridge_script(secret_, context_.app_version);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    std::string signal = fmt::format("script-message-with-reply-received::{}", gtk::kMessageHandler);
    g_signal_connect(content, signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer self) -> gboolean {
                       static_cast<Desktop*>(self)->receive(message, reply);
                       return TRUE;
                     }),
                     this);
    std::string handler(gtk::kMessageHandler);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
    return content;
  }

  void create_view(WebKitUserContentManager* content) {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                         content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, context_.page_console);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                                            WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                       return static_cast<Desktop*>(self)->decide(decision, type);
                     }),
                     this);
    // A crashed page comes back rather than leaving an empty window; the back end kept running.
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
                       if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                       static_cast<Desktop*>(self)->trace("the page's process ended ({}); loading it again",
                                                          static_cast<int>(reason));
                       webkit_web_view_reload(view);
                     }),
                     this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       auto* desktop = static_cast<Desktop*>(self);
                       if (event != WEBKIT_LOAD_COMMITTED) return;
                       // Parts the page before this one sent for a call it never made, and its
                       // unfinished uploads (their files go with them).
                       desktop->transfers_.clear();
                       desktop->uploads_.clear();
                       // The files chosen in the page before are this page's no more.
                       desktop->chosen_files_.clear();
                       ++desktop->page_generation_;
                       if (desktop->handlers_.page_loaded) desktop->handlers_.page_loaded(*desktop);
                     }),
                     this);
    g_signal_connect(view_, "run-file-chooser",
                     G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer self) -> gboolean {
                       static_cast<Desktop*>(self)->choose_files(request);
                       return TRUE;
                     }),
                     this);
    // window.close() from the page is the window's close request.
    g_signal_connect(view_, "close",
                     G_CALLBACK(+[](WebKitWebView*, gpointer self) { static_cast<Desktop*>(self)->request_close(); }),
                     this);
  }

  void create_top_level() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window_alive_.store(true);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, context_.window.title.c_str());
    gtk_window_set_role(window, context_.window.label.c_str());
    gtk_window_set_default_size(window, context_.window.width, context_.window.height);
    GdkGeometry hints{};
    hints.min_width = context_.window.min_width;
    hints.min_height = context_.window.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (std::filesystem::exists(context_.icon_file)) {
      gtk_window_set_icon_from_file(window, context_.icon_file.c_str(), nullptr);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<Desktop*>(self)->request_close();
                       return TRUE;  // closed by request_close once nobody holds it back
                     }),
                     this);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* desktop = static_cast<Desktop*>(self);
                       desktop->window_ = nullptr;
                       desktop->view_ = nullptr;
                       desktop->window_alive_.store(false);
                       desktop->visible_.store(false);
                       if (!desktop->exit_requested_.load()) desktop->exit(0);
                     }),
                     this);
    g_signal_connect(window_, "show", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<Desktop*>(self)->visible_.store(true);
                     }),
                     this);
    g_signal_connect(window_, "hide", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<Desktop*>(self)->visible_.store(false);
                     }),
                     this);
  }

  // Gives up the data folder: the session-bus name, then the lock.
  void release_instance() {
    if (application_) {
      GDBusConnection* bus = g_application_get_dbus_connection(application_);
      if (bus) g_object_ref(bus);
      g_clear_object(&application_);  // releases its name on the bus
      if (bus) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
      }
    }
    instance_lock_.reset();
  }

  // Page files from memory, each with the content policy; the page's uploads on their route.
  void serve(WebKitURISchemeRequest* request) {
    const gchar* uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view uri_text(uri ? uri : "");
    const gchar* path_c = webkit_uri_scheme_request_get_path(request);
    std::string path = path_c ? path_c : "";
    const gchar* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::string_view(method) == "POST" && (path == "/upload" || path.starts_with("/upload/"))) {
      serve_upload(request, path);
      return;
    }
    std::optional<PageFile> file;
    if (is_app_uri(uri_text) && path == gtk::kUploadWorkerPath) {
      file = PageFile{std::string(gtk::upload_worker_script()), "text/javascript; charset=utf-8"};
    } else if (uri_text.starts_with(origin_ + "/")) {
      if (path == "/") path = context_.entry;
      if (context_.page) file = context_.page(path);
    }
    if (file) {
      finish_request(request, 200, std::move(file->body), file->content_type);
    } else {
      finish_request(request, 404, {}, "text/plain");
    }
  }

  void finish_request(WebKitURISchemeRequest* request, unsigned status, std::string body,
                      const std::string& content_type) {
    auto* owned = new std::string(std::move(body));
    auto size = static_cast<gint64>(owned->size());
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", context_.content_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  void refuse_upload(WebKitURISchemeRequest* request, const std::string& text) {
    finish_request(request, 400, text, "text/plain; charset=utf-8");
  }

  bool is_secret(std::string_view secret) const {
    return secret.size() == secret_.size() && CRYPTO_memcmp(secret.data(), secret_.data(), secret.size()) == 0;
  }

  // An upload comes from the app's own document: it carries the bridge's secret, which no other
  // document can read, and no other origin (the browser sets Origin on other documents' posts; the
  // app's own come without it), from this window's view while it shows the app.
  bool genuine_upload(WebKitURISchemeRequest* request) const {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* secret = headers ? soup_message_headers_get_one(headers, "X-Quellorin-Secret") : nullptr;
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const gchar* page_uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return secret && is_secret(secret) && (!origin || origin == origin_) &&
           webkit_uri_scheme_request_get_web_view(request) == view_ && page_uri && is_app_uri(page_uri);
  }

  // The bridge's upload(blob): POST /upload with the size starts one and answers its id; POST
  // /upload/ID/N brings piece N; /upload/ID/end answers the file's path; /upload/ID/drop gives up.
  void serve_upload(WebKitURISchemeRequest* request, std::string_view path) {
    if (!genuine_upload(request)) {
      trace("refused an upload from outside the app document");
      finish_request(request, 403, std::string(kForeignCallText), "text/plain; charset=utf-8");
      return;
    }
    std::string_view rest = path.substr(std::string_view("/upload").size());
    if (rest.empty()) return begin_upload(request);
    if (rest == "/chosen") return copy_chosen(request);
    rest.remove_prefix(1);
    auto slash = rest.find('/');
    auto found = slash == std::string_view::npos ? uploads_.end() : uploads_.find(std::string(rest.substr(0, slash)));
    if (found == uploads_.end()) return refuse_upload(request, "Quellorin: no such upload");
    std::string id = found->first;
    std::shared_ptr<UploadSink> sink = found->second;
    std::string_view step = rest.substr(slash + 1);
    if (step == "drop") {
      uploads_.erase(found);
      return finish_request(request, 200, {}, "text/plain");
    }
    if (step == "end") {
      uploads_.erase(found);
      auto file = sink->finish();
      if (!file) return refuse_upload(request, file.error());
      trace("upload {} ready", id);
      return finish_request(request, 200, std::move(*file), "text/plain; charset=utf-8");
    }
    std::uint64_t index = 0;
    auto [end, parsed] = std::from_chars(step.data(), step.data() + step.size(), index);
    if (parsed != std::errc() || end != step.data() + step.size()) return refuse_upload(request, "Quellorin: no such upload step");
    // One byte past a piece is enough to tell that the body is too long.
    auto body = read_body(request, gtk::kUploadPiece + 1);
    if (!body) {
      uploads_.erase(found);
      return refuse_upload(request, body.error());
    }
    // The disk is written off the event loop; the answer comes back to it.
    g_object_ref(request);
    std::thread([this, request, sink, id, index, bytes = std::move(*body)] {
      auto written = sink->write(index, bytes);
      post_to_loop([this, request, sink, id, written = std::move(written)] {
        if (written) {
          finish_request(request, 200, {}, "text/plain");
        } else {
          if (auto at = uploads_.find(id); at != uploads_.end() && at->second == sink) uploads_.erase(at);
          refuse_upload(request, written.error());
        }
        g_object_unref(request);
      });
    }).detach();
  }

  static const char* header(WebKitURISchemeRequest* request, const char* name) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    return headers ? soup_message_headers_get_one(headers, name) : nullptr;
  }

  template <class Number>
  static std::optional<Number> number_header(WebKitURISchemeRequest* request, const char* name) {
    const char* value = header(request, name);
    std::string_view text(value ? value : "");
    Number number{};
    auto [end, parsed] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || parsed != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
  }

  void begin_upload(WebKitURISchemeRequest* request) {
    auto size = number_header<std::uint64_t>(request, "X-Quellorin-Upload-Size");
    if (!size) return refuse_upload(request, "Quellorin: an upload needs its size");
    if (!handlers_.upload) return refuse_upload(request, "Quellorin: the shell takes no uploads");
    auto sink = handlers_.upload(*size, gtk::kUploadPiece);
    if (!sink) return refuse_upload(request, sink.error());
    std::string id = random_hex(16);
    uploads_[id] = std::move(*sink);
    trace("upload {} of {} bytes", id, *size);
    finish_request(request, 200, id, "text/plain");
  }

  // The file the user chose in this page's file field that a page's File stands for: the same
  // base name and size, and the modification time the page read. This WebKit gives a File the
  // whole seconds of its file's time, so they are what is compared; the copy itself checks the
  // file against what was seen to the nanosecond.
  std::optional<FileSnapshot> chosen_file(const std::string& name, std::uint64_t size, std::int64_t modified_ms) const {
    const auto seconds = [](std::int64_t value, std::int64_t per_second) {
      return value / per_second - (value % per_second < 0 ? 1 : 0);
    };
    for (auto at = chosen_files_.rbegin(); at != chosen_files_.rend(); ++at) {
      if (at->path.filename() == name && at->size == size &&
          seconds(at->modified_ns, 1'000'000'000) == seconds(modified_ms, 1'000)) {
        return *at;
      }
    }
    return std::nullopt;
  }

  // POST /upload/chosen with a File's name (URI-encoded), size and last modification: when it is a
  // file the user chose in this window, still as it was then, it is copied whole into a new upload
  // in the kernel, off the event loop, and the answer is the upload's path. 404 tells the page to
  // send the bytes in pieces (any other file, or one changed since it was chosen). A page names no
  // path here: only what the user chose can be read.
  void copy_chosen(WebKitURISchemeRequest* request) {
    auto size = number_header<std::uint64_t>(request, "X-Quellorin-Upload-Size");
    auto modified = number_header<std::int64_t>(request, "X-Quellorin-Upload-Modified");
    const char* encoded = header(request, "X-Quellorin-Upload-Name");
    gchar* name_c = encoded ? g_uri_unescape_string(encoded, nullptr) : nullptr;
    std::string name = name_c ? name_c : "";
    g_free(name_c);
    if (!size || !modified || name.empty()) return refuse_upload(request, "Quellorin: a chosen file needs its name, size and time");
    std::optional<FileSnapshot> seen = chosen_file(name, *size, *modified);
    if (!seen) {
      trace("no chosen file {} of {} bytes, modified at {} ms", name, *size, *modified);
      return finish_request(request, 404, "Quellorin: not a file chosen in this window", "text/plain; charset=utf-8");
    }
    if (!handlers_.upload) return refuse_upload(request, "Quellorin: the shell takes no uploads");
    auto made = handlers_.upload(*size, gtk::kUploadPiece);
    if (!made) {
      trace("the chosen file {} refused: {}", name, made.error());
      return refuse_upload(request, made.error());
    }
    g_object_ref(request);
    std::thread([this, request, sink = std::move(*made), seen = std::move(*seen), name = std::move(name)] {
      // Nothing: the file is not the one chosen any more (or cannot be opened), and the page's
      // pieces decide what it holds.
      std::optional<std::expected<std::string, std::string>> copied;
      if (auto source = SourceFile::open_unchanged(seen); source && *source) {
        auto whole = sink->copy(**source);
        if (whole) {
          copied = sink->finish();
        } else {
          copied = std::unexpected(whole.error());
        }
      }
      post_to_loop([this, request, name, copied = std::move(copied)] {
        if (!copied) {
          trace("the chosen file {} has changed since it was chosen", name);
          finish_request(request, 404, "Quellorin: the chosen file has changed", "text/plain; charset=utf-8");
        } else if (*copied) {
          trace("copied the chosen file {} into an upload", name);
          finish_request(request, 200, **copied, "text/plain; charset=utf-8");
        } else {
          refuse_upload(request, copied->error());
        }
        g_object_unref(request);
      });
    }).detach();
  }

  // The page's file field, run as WebKit runs it (its titles, the field's filter and multiple
  // choice), so that the shell knows which files the user chose and can copy an upload of one of
  // them from where it lies instead of through the page.
  void choose_files(WebKitFileChooserRequest* request) {
    const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
    const char* title = g_dgettext(kWebKitTextDomain, multiple ? "Select Files" : "Select File");
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title, window_ ? GTK_WINDOW(window_) : nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    if (window_) gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
      gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
    const gchar* const* before = webkit_file_chooser_request_get_selected_files(request);
    if (before && before[0]) gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), before[0]);
    struct Call {
      Desktop* desktop;
      WebKitFileChooserRequest* request;
      unsigned page;
    };
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
          auto* call = static_cast<Call*>(data);
          call->desktop->files_chosen(dialog, response, call->request, call->page);
        }),
        new Call{this, WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)), page_generation_},
        +[](gpointer data, GClosure*) {
          auto* call = static_cast<Call*>(data);
          g_object_unref(call->request);
          delete call;
        },
        G_CONNECT_DEFAULT);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  void files_chosen(GtkNativeDialog* chooser, int response, WebKitFileChooserRequest* request, unsigned page) {
    if (response != GTK_RESPONSE_ACCEPT) {
      webkit_file_chooser_request_cancel(request);
      g_object_unref(chooser);
      return;
    }
    std::vector<std::string> paths;
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
    for (GSList* name = names; name; name = name->next) {
      paths.emplace_back(static_cast<const char*>(name->data));
      g_free(name->data);
    }
    g_slist_free(names);
    // Looked at before the page makes its File objects of them; a copy later takes a file only
    // while it is still what was seen here.
    if (page == page_generation_) {
      for (const auto& path : paths) {
        if (auto seen = snapshot_file(path)) chosen_files_.push_back(std::move(*seen));
      }
    }
    trace("{} file(s) chosen in the page's file field", paths.size());
    std::vector<const gchar*> list;
    for (const auto& path : paths) list.push_back(path.c_str());
    list.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, list.data());
    g_object_unref(chooser);
  }

  // At most `limit` bytes of a request's body.
  static std::expected<std::string, std::string> read_body(WebKitURISchemeRequest* request, std::size_t limit) {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    std::string bytes;
    if (!stream) return bytes;
    bytes.resize(limit);
    gsize read = 0;
    GError* error = nullptr;
    gboolean ok = g_input_stream_read_all(stream, bytes.data(), limit, &read, nullptr, &error);
    g_object_unref(stream);
    if (!ok) return std::unexpected(take_error(error));
    bytes.resize(read);
    return bytes;
  }

  bool is_app_uri(std::string_view uri) const {
    return uri.starts_with(origin_) && (uri.size() == origin_.size() || uri[origin_.size()] == '/');
  }

  // Navigation stays on the app's scheme; links to the outside open in the system browser. The
  // map frame may load from the loopback address, the top document never leaves the app.
  gboolean decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const gchar* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (webkit_response_policy_decision_is_main_frame_main_resource(response) && !is_app_uri(uri ? uri : "")) {
        trace("blocked a page load outside the app: {}", uri ? uri : "");
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const gchar* uri_c = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view uri(uri_c ? uri_c : "");
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc" || is_loopback_http(uri))) {
      return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    bool by_user = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                   webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                   webkit_navigation_action_is_user_gesture(action);
    if (by_user && opens_outside(uri)) {
      if (auto opened = open(uri); !opened) trace("cannot open {}: {}", uri, opened.error());
    } else {
      trace("blocked a navigation to {}", uri);
    }
    return TRUE;
  }

  // The close request of the window "main": the back end's handler first, then the page's
  // close-request listeners; the window closes when neither holds it back.
  void request_close() {
    if (!window_ || close_pending_) return;
    if (handlers_.close_requested && handlers_.close_requested(*this, context_.window.label)) return;
    close_pending_ = true;
    std::string body(gtk::kCloseRequestBody);
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer self) {
          auto* desktop = static_cast<Desktop*>(self);
          desktop->close_pending_ = false;
          GError* error = nullptr;
          JSCValue* held = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          // A page that cannot answer (not loaded, crashed) does not keep the window open.
          bool keep = held && jsc_value_to_boolean(held);
          if (held) g_object_unref(held);
          if (error) g_error_free(error);
          if (!keep && desktop->window_) gtk_widget_destroy(desktop->window_);
        },
        this);
  }

  // One message of the page: {secret, kind, name, args}.
  void receive(JSCValue* message, WebKitScriptMessageReply* reply) {
    auto text_of = [&](const char* key) -> std::string {
      if (!jsc_value_is_object(message)) return {};
      JSCValue* value = jsc_value_object_get_property(message, key);
      std::string text;
      if (value && jsc_value_is_string(value)) {
        gchar* s = jsc_value_to_string(value);
        text = s;
        g_free(s);
      }
      if (value) g_object_unref(value);
      return text;
    };
    std::string secret = text_of("secret");
    const gchar* page_uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    if (!is_secret(secret) || !page_uri || !is_app_uri(page_uri)) {
      trace("refused a page call from outside the app document");
      webkit_script_message_reply_return_error_message(reply, std::string(kForeignCallText).c_str());
      return;
    }
    std::string kind = text_of("kind");
    if (kind == "part") {
      receive_part(message, reply);
      return;
    }
    std::string name = text_of("name");
    std::string args;
    if (auto transfer = int_of(message, "transfer")) {
      auto parts = transfers_.find(*transfer);
      if (parts == transfers_.end()) {
        webkit_script_message_reply_return_error_message(reply, "Quellorin: the call's arguments did not arrive");
        return;
      }
      args = std::move(parts->second);
      transfers_.erase(parts);
    } else {
      args = text_of("args");
    }
    if (args.empty()) args = "{}";
    trace("page call {} {}", kind, name);

    webkit_script_message_reply_ref(reply);
    JSCContext* js = jsc_value_get_context(message);
    g_object_ref(js);
    // Answered on the event loop, from whichever thread the command finishes on.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Respond respond = [reply, js, answered](std::expected<std::string, std::string> answer) {
      if (answered->exchange(true)) return;
      post_to_loop([reply, js, answer = std::move(answer)] {
        if (answer) {
          JSCValue* value = jsc_value_new_string(js, answer->c_str());
          webkit_script_message_reply_return_value(reply, value);
          g_object_unref(value);
        } else {
          webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    };
    if (kind == "invoke" && handlers_.invoke) {
      handlers_.invoke(*this, std::move(name), std::move(args), std::move(respond));
    } else if (kind == "operation" && handlers_.operation) {
      handlers_.operation(*this, std::move(name), std::move(args), operation_listener(channel_of(message)),
                          std::move(respond));
    } else {
      respond(std::unexpected(fmt::format("the shell has no operation {}", name)));
    }
  }

  static std::optional<int> int_of(JSCValue* message, const char* key) {
    if (!jsc_value_is_object(message)) return std::nullopt;
    JSCValue* value = jsc_value_object_get_property(message, key);
    std::optional<int> number;
    if (value && jsc_value_is_number(value)) number = jsc_value_to_int32(value);
    if (value) g_object_unref(value);
    return number;
  }
  static std::optional<int> channel_of(JSCValue* message) { return int_of(message, "channel"); }

  // One part of a long argument text, {secret, kind: "part", transfer, text}: kept until the call
  // that names its transfer takes the whole text.
  void receive_part(JSCValue* message, WebKitScriptMessageReply* reply) {
    auto transfer = int_of(message, "transfer");
    JSCValue* text = transfer ? jsc_value_object_get_property(message, "text") : nullptr;
    if (!text || !jsc_value_is_string(text)) {
      if (text) g_object_unref(text);
      webkit_script_message_reply_return_error_message(reply, "Quellorin: a part without its transfer or text");
      return;
    }
    gchar* chars = jsc_value_to_string(text);
    transfers_[*transfer] += chars;
    g_free(chars);
    g_object_unref(text);
    JSCValue* done = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, done);
    g_object_unref(done);
  }

  // Events of one operation call go to the listener the page gave with it.
  std::function<void(std::string)> operation_listener(std::optional<int> channel) {
    if (!channel) return [](std::string) {};
    return [this, channel = *channel](std::string event) {
      post_to_loop([this, channel, event = std::move(event)] {
        if (!view_) return;
        std::string script = gtk::operation_event_script(channel, event);
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
      });
    };
  }

  template <class... Args>
  void trace(fmt::format_string<Args...> format, Args&&... args) {
    if (!context_.trace_calls) return;
    std::string line = fmt::format(format, std::forward<Args>(args)...);
    std::fprintf(stderr, "quellorin-shell: %s\n", line.c_str());
    std::fflush(stderr);
  }

  DesktopContext context_;
  DesktopHandlers handlers_;
  std::string origin_;
  std::string secret_;
  gtk::IndicatorTray tray_;
  // This program's hold on its data folder.
  GApplication* application_ = nullptr;
  std::filesystem::path lock_file_;
  std::unique_ptr<FileLock> instance_lock_;
  WebKitWebContext* web_context_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool close_pending_ = false;
  // Argument texts arriving in parts, by transfer; only the event loop touches them.
  std::map<int, std::string> transfers_;
  // The page's unfinished uploads, by id; only the event loop touches the map.
  std::map<std::string, std::shared_ptr<UploadSink>> uploads_;
  // The files the user chose in the page's file fields, as they were then, and the page's count of
  // loads (a choice made for an earlier page is not kept); only the event loop touches them.
  std::vector<FileSnapshot> chosen_files_;
  unsigned page_generation_ = 0;
  std::atomic<bool> visible_{false};
  std::atomic<bool> window_alive_{false};
  std::atomic<bool> exit_requested_{false};
  std::atomic<int> exit_code_{0};
};

}  // namespace

std::expected<std::unique_ptr<DesktopApp>, std::string> build_desktop_app(DesktopContext context,
                                                                          DesktopHandlers handlers) {
  g_set_prgname(context.application_id.c_str());
  // The page's tiles are painted on the CPU: painted through Skia's GPU path, the web process kept
  // its glyph atlases and scratch textures (30 MB and more over a blank page, in process memory
  // where the GL is software) for pixels a CPU painter draws the same. The layers are still
  // composited on the GPU (the panels' backdrop blur stays). Set before the web process starts,
  // which inherits it, and before the bus thread below reads the environment; a value the user
  // set is kept.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  // The tray's indicator takes the session bus when the set-up step builds it, before the loop
  // answers the page's first command, and GLib looks the bus's address up in the calling thread
  // even for an asynchronous connection: where no bus runs yet that starts one (a few hundred
  // milliseconds). Connected on a thread of its own from here, while the toolkit starts and the
  // page loads, the indicator finds it made. It is kept for the process, as the indicator keeps it.
  std::thread([] { kept_session_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }).detach();
  if (!gtk_init_check(nullptr, nullptr)) {
    const auto display = common::env_value("DISPLAY");
    return std::unexpected(display ? fmt::format("cannot open the display {}", *display)
                                   : std::string("no display to open the window on"));
  }
  gtk::mark_loop_thread();
  auto desktop = std::make_unique<Desktop>(std::move(context), std::move(handlers));
  if (auto started = desktop->start_services(); !started) return std::unexpected(started.error());
  return desktop;
}

}  // namespace platform
