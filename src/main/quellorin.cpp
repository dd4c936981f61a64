// The desktop program: start-up in its fixed order, the set-up step, and the context the shell
// carries (window, page, content policy, web-view data folder).
//
// Test seams (see README.md):
//   QUELLORIN_TEST_PAGE=FOLDER          the page comes from FOLDER instead of the embedded front end,
//                                       and its console messages go to standard output
//   QUELLORIN_TEST_SETUP_FAILURE=TEXT   the set-up step fails with TEXT
//   QUELLORIN_TEST_TRACE=1              every page call (and every refused one) is written to standard error
//   QUELLORIN_TEST_OPENER=record        what the system browser or file manager would open is written
//                                       to standard error instead
//   QUELLORIN_TEST_STEP_LATCH=FOLDER    the file layer's first step waits at FIFOs in FOLDER

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "commands/app_update/app_update.h"
#include "commands/app_update/updater.h"
#include "commands/core/jar_upload.h"
#include "commands/models/app_handle.h"
#include "commands/models/app_state.h"
#include "commands/scheduler/schedule_engine.h"
#include "commands/scheduler/scheduler_tray.h"
#include "commands/server/stopping.h"
#include "commands/storage/file_faults.h"
#include "commands/storage/data_dir.h"
#include "common/env.h"
#include "common/try.h"
#include "json/record.h"
#include "main/assets.h"
#include "main/dispatch.h"
#include "main/shell_config.h"
#include "main/shell_operations.h"
#include "main/single_instance.h"
#include "main/update_build.h"
#include "platform/desktop.h"
#include "platform/exit_signals.h"
#include "platform/program_file.h"

namespace {

namespace fs = std::filesystem;

std::optional<platform::PageFile> embedded_page_file(std::string_view path) {
  const assets::StoredAsset* asset = assets::find_asset(assets::embedded_assets(), path);
  if (!asset) return std::nullopt;
  auto body = assets::decompress(*asset);
  if (!body) {
    std::fprintf(stderr, "Quellorin: %s\n", body.error().c_str());
    return std::nullopt;
  }
  return platform::PageFile{std::move(*body), std::string(assets::content_type_for(path))};
}

// A test page: files of one folder, never above it.
std::optional<platform::PageFile> folder_page_file(const fs::path& folder, std::string_view path) {
  fs::path relative = fs::path(std::string(path)).relative_path();
  for (const auto& part : relative) {
    if (part == "..") return std::nullopt;
  }
  std::ifstream in(folder / relative, std::ios::binary);
  if (!in || fs::is_directory(folder / relative)) return std::nullopt;
  std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return platform::PageFile{std::move(body), std::string(assets::content_type_for(path))};
}

// The program's icon for the window and the tray, written beside the web-view data from the
// embedded logo when it is missing or differs.
fs::path write_icon(const fs::path& folder) {
  fs::path icon = folder / "quellorin.png";
  const assets::StoredAsset* stored = assets::find_asset(assets::embedded_assets(), "/quellorin-logo.png");
  if (!stored) return icon;
  std::error_code ec;
  // The stored size is known without decompressing, so a start with the icon in place costs nothing.
  if (fs::exists(icon, ec) && fs::file_size(icon, ec) == stored->size) return icon;
  auto logo = embedded_page_file("/quellorin-logo.png");
  if (!logo) return icon;
  fs::path temporary = folder / "quellorin.png.tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(logo->body.data(), static_cast<std::streamsize>(logo->body.size()));
    if (!out) return icon;
  }
  fs::rename(temporary, icon, ec);
  return icon;
}

// The page's uploads are JAR uploads (the creation form's file).
class JarUploadSink final : public platform::UploadSink {
 public:
  explicit JarUploadSink(std::shared_ptr<core::JarUpload> upload) : upload_(std::move(upload)) {}
  std::expected<void, std::string> write(std::uint64_t index, std::string_view bytes) override {
    return upload_->write(index, bytes);
  }
  std::expected<void, std::string> copy(platform::SourceFile& source) override { return upload_->copy(source); }
  std::expected<std::string, std::string> finish() override { return upload_->finish(); }

 private:
  std::shared_ptr<core::JarUpload> upload_;
};

// The shell's configuration and its page.
std::expected<platform::DesktopContext, std::string> build_context() {
  platform::DesktopContext context;
  context.application_id = std::string(shell_config::kIdentifier);
  context.app_version = std::string(shell_config::kVersion);
  context.window = {std::string(shell_config::kWindowLabel), std::string(shell_config::kWindowTitle),
                    shell_config::kWindowWidth,               shell_config::kWindowHeight,
                    shell_config::kWindowMinWidth,            shell_config::kWindowMinHeight};
  context.scheme = std::string(shell_config::kScheme);
  context.host = std::string(shell_config::kHost);
  context.entry = std::string(shell_config::kEntry);
  context.content_policy = shell_config::content_policy(QUELLORIN_MODRINTH_ICON_HOST);

  auto data = storage::app_data_dir();
  if (!data) return std::unexpected(data.error());
  context.web_data_dir = *data / "webview";
  std::error_code ec;
  fs::create_directories(context.web_data_dir, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", context.web_data_dir.string(), ec.message()));
  context.icon_file = write_icon(context.web_data_dir);

  if (auto folder = common::env_value("QUELLORIN_TEST_PAGE")) {
    fs::path root = fs::absolute(*folder);
    context.page = [root](std::string_view path) { return folder_page_file(root, path); };
    context.page_console = true;
  } else {
    if (!assets::find_asset(assets::embedded_assets(), shell_config::kEntry)) {
      return std::unexpected(std::string("the program carries no front end"));
    }
    context.page = embedded_page_file;
  }
  context.trace_calls = common::env_value("QUELLORIN_TEST_TRACE") == "1";
  context.record_opens = common::env_value("QUELLORIN_TEST_OPENER") == "record";
  return context;
}

// The set-up step, once the event loop is ready and the window "main" exists: the scheduler
// engine, then its tray. A failed engine start builds no tray.
std::expected<void, std::string> setup_app(const AppHandle& app) {
  if (auto failure = common::env_value("QUELLORIN_TEST_SETUP_FAILURE")) return std::unexpected(std::string(*failure));
  TRY(scheduler::start_schedule_engine(app));
  TRY(scheduler::build_scheduler_tray(app));
  return {};
}

[[noreturn]] void fail(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  std::_Exit(1);
}

int run() {
  install_build_update_settings();
  // Taken now: once an update has replaced the file, the system names the deleted old one.
  fs::path program_file = platform::program_file_path().value_or(fs::path());
  platform::DesktopHandlers handlers;

  // Never released: background threads keep reaching it until the process ends.
  auto* state = new AppState();
  storage::file_faults::latch_first_step_from_env();
  std::optional<AppHandle> app;
  auto updater = std::make_shared<app_update::Updater>(shell_operations::updater_settings(program_file));

  handlers.setup = [&app](platform::Shell&) { return setup_app(*app); };
  // With active schedules the window goes to the tray instead of closing.
  handlers.close_requested = [&app](platform::Shell&, std::string_view window) {
    return scheduler::handle_main_window_close(*app, window);
  };
  handlers.invoke = [&app](platform::Shell&, std::string command, std::string args, platform::Respond respond) {
    dispatch::invoke_text(*app, command, std::move(args), std::move(respond));
  };
  handlers.operation = [&app, updater](platform::Shell&, std::string operation, std::string args_text,
                                       std::function<void(std::string)> on_event, platform::Respond respond) {
    auto args = json::parse(args_text);
    if (!args) return respond(std::unexpected(args.error()));
    shell_operations::handle(*app, updater, operation, *args, std::move(on_event), std::move(respond));
  };
  handlers.upload = [](std::uint64_t size, std::uint64_t piece)
      -> std::expected<std::shared_ptr<platform::UploadSink>, std::string> {
    auto upload = core::JarUpload::begin(size, piece);
    if (!upload) return std::unexpected(upload.error());
    return std::make_shared<JarUploadSink>(std::move(*upload));
  };
  handlers.page_loaded = [state, updater](platform::Shell&) {
    app_update::reset_phase_on_page_load(*state, updater->installing());
  };
  // A second start on this data folder brings this window back, as the tray's open item does.
  handlers.activated = [&app](platform::Shell&) { scheduler::show_main_window(*app); };

  auto context = build_context();
  if (!context) fail(fmt::format("{}: {}", shell_config::kRunFailedText, context.error()));
  context->program_file = program_file;

  auto desktop = platform::build_desktop_app(std::move(*context), std::move(handlers));
  if (!desktop) fail(fmt::format("{}: {}", shell_config::kRunFailedText, desktop.error()));
  // Two programs on one data folder would both run its servers: a window already there is shown
  // instead, and a folder held otherwise ends this start.
  fs::path data = storage::app_data_dir().value_or(fs::path());
  auto claim = (*desktop)->claim_instance(single_instance::application_id(data), single_instance::lock_file(data));
  if (!claim) fail(single_instance::refusal_text(data, claim.error()));
  if (*claim == platform::InstanceClaim::HandedOver) std::_Exit(0);
  if (*claim == platform::InstanceClaim::InUse) {
    fail(single_instance::refusal_text(data, std::make_error_code(std::errc::resource_unavailable_try_again)));
  }
  core::clear_left_uploads();
  app.emplace((*desktop)->shell(), *state);
  // A log-out, a closed terminal or Ctrl+C leaves as the tray's exit does: the servers first.
  (void)platform::handle_exit_signals([&app](int) { server::exit_after_stopping_servers(*app); });

  auto code = (*desktop)->run();
  if (!code) fail(fmt::format("{}{}", shell_config::kSetupFailedText, code.error()));
  // However the window went, no server of ours outlives the program: what the exit path has not
  // stopped yet is stopped here. The state itself is not released (see above).
  state->shutting_down.store(true);
  tear_down_app_state(*state);
  core::discard_jar_uploads();
  std::fflush(stdout);
  std::_Exit(*code);
}

}  // namespace

int main() { return run(); }
