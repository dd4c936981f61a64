/*
 * Carries out the shell operations the page asks for by name. The updater's check, download and
 * install are moved to tasks, which hold their own copies of what they need and answer through
 * respond when done; closing the updater and relaunching run on the caller's thread. Successful
 * replies are JSON text, with null where there is nothing to report.
 */
#include "main/shell_operations.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "commands/app_update/app_update.h"
#include "commands/storage/web_settings.h"
#include "common/tasks.h"
#include "platform/shell.h"

namespace shell_operations {
namespace {

using namespace std::chrono_literals;

constexpr auto kDefaultCheckTimeout = 30s;
constexpr auto kDefaultDownloadTimeout = 300s;

// {timeout} in milliseconds, as the page gives it; a missing or unusable value is the default.
std::chrono::milliseconds timeout_of(const nlohmann::json& args, std::chrono::milliseconds fallback) {
  if (!args.is_object()) return fallback;
  auto it = args.find("timeout");
  // Zero, negative and non-numeric values fall back; fractions are cut, so 1500.7 becomes 1500 ms
  // and -5 the default.
  if (it == args.end() || !it->is_number() || it->get<double>() <= 0) return fallback;
  return std::chrono::milliseconds(static_cast<std::int64_t>(it->get<double>()));
}

}  // namespace

app_update::UpdaterSettings updater_settings(const std::filesystem::path& program_file) {
  const auto& build = app_update::update_settings();
  app_update::UpdaterSettings settings;
  settings.feed_url = build.update_endpoint;
  settings.public_key = build.public_key;
  settings.program_file = program_file;
  settings.current_version = QUELLORIN_VERSION;
  settings.user_agent = storage::program_user_agent();
  settings.ca_file = storage::trusted_ca_file();
  return settings;
}

void handle(const AppHandle& app, const std::shared_ptr<app_update::Updater>& updater, std::string_view operation,
            const nlohmann::json& args, std::function<void(std::string)> on_event, dispatch::Responder respond) {
  if (operation == "updater.check") {
    auto timeout = timeout_of(args, kDefaultCheckTimeout);
    // Capturing the shared pointer by value keeps the updater alive until the task ends, even if
    // the caller drops its own.
    tasks::spawn([updater, timeout, respond = std::move(respond)] {
      auto offer = updater->check(timeout);
      if (!offer) return respond(std::unexpected(offer.error()));
      // A check that succeeds with an empty offer answers null, which keeps "nothing offered"
      // apart from a failed check.
      respond(*offer ? (*offer)->reply_json() : std::string("null"));
    });
  } else if (operation == "updater.download") {
    auto timeout = timeout_of(args, kDefaultDownloadTimeout);
    tasks::spawn([updater, timeout, on_event = std::move(on_event), respond = std::move(respond)] {
      auto done = updater->download(on_event, timeout);
      respond(done ? dispatch::Reply(std::string("null")) : std::unexpected(done.error()));
    });
  } else if (operation == "updater.install") {
    // app is copied into the task because the reference may not outlive this call.
    tasks::spawn([updater, app, respond = std::move(respond)] {
      auto done = updater->install(app.state());
      respond(done ? dispatch::Reply(std::string("null")) : std::unexpected(done.error()));
    });
  } else if (operation == "updater.close") {
    updater->close();
    respond(std::string("null"));
  } else if (operation == "relaunch") {
    // Answered after the attempt, so a failed restart reaches the page; on success this run ends.
    auto restarted = app.shell().restart();
    if (!restarted) return respond(std::unexpected(restarted.error()));
    respond(std::string("null"));
    // Exit comes last so that the reply is handed over first; a failed restart returned above and
    // leaves the program running.
    app.shell().exit(0);
  } else {
    respond(std::unexpected(fmt::format("the shell has no operation {}", operation)));
  }
}

}  // namespace shell_operations
