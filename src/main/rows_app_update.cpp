/*
 * Turns the page's update commands into calls on the app_update layer and their results into reply
 * text. kRows pairs a command name with its handler and the place it runs: work that may take time
 * is a task, the two open commands run on the window. app_update_rows is the one way out of the
 * unnamed namespace, so a handler without a row can't be reached.
 */
#include <fmt/format.h>

#include "commands/app_update/app_update.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply get_app_update_environment(const Call&) { return reply_value(app_update::get_app_update_environment()); }

Reply begin_app_update_install(const Call& call) { return reply(app_update::begin_app_update_install(call.state())); }

Reply cancel_app_update_install(const Call& call) {
  app_update::cancel_app_update_install(call.state());
  // The cancel call hands nothing back, so the reply is the fixed JSON text true.
  return std::string("true");
}

Reply stop_all_servers_for_update(const Call& call) {
  // An absent timeoutSeconds reaches the clamp as an empty optional, so the fallback is chosen
  // there.
  auto timeout = app_update::clamp_stop_timeout(TRY(call.optional_arg<std::uint64_t>("timeoutSeconds")));
  // A task of its own already: the servers are stopped and waited for right here.
  try {
    return reply(app_update::stop_servers_for_update(call.app, call.state(), timeout));
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("서버 종료 작업을 기다리지 못했습니다: {}", e.what()));
  }
}

Reply open_app_download_page(const Call& call) { return reply(app_update::open_app_download_page(call.app)); }

Reply open_discord_community(const Call& call) { return reply(app_update::open_discord_community(call.app)); }

const CommandRow kRows[] = {
    {"get_app_update_environment", RunsOn::Task, &get_app_update_environment},
    {"begin_app_update_install", RunsOn::Task, &begin_app_update_install},
    {"cancel_app_update_install", RunsOn::Task, &cancel_app_update_install},
    {"stop_all_servers_for_update", RunsOn::Task, &stop_all_servers_for_update},
    {"open_app_download_page", RunsOn::Window, &open_app_download_page},
    {"open_discord_community", RunsOn::Window, &open_discord_community},
};

}  // namespace

std::span<const CommandRow> app_update_rows() { return kRows; }

}  // namespace dispatch
