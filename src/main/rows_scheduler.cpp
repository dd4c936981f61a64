/*
 * Adapts calls about schedules, their history, the tray and leaving the program to the scheduler
 * functions. Handlers pull typed arguments out of the call by name, and the first one that cannot
 * be read ends the handler with its error, before the scheduler function is called. Schedule data
 * is reached through call.state(), while running a schedule, hiding the window and exiting take
 * the application handle. scheduler_rows gives out the finished table.
 */
#include "commands/scheduler/schedule_commands.h"
#include "commands/scheduler/schedule_conflicts.h"
#include "commands/scheduler/schedule_jobs.h"
#include "commands/scheduler/scheduler_tray.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply list_schedules(const Call& call) {
  // Without a filter the optional stays empty; list_schedules gets it either way.
  auto filter = TRY(call.optional_arg<ScheduleFilter>("filter"));
  return reply(scheduler::list_schedules(call.state(), filter));
}

Reply create_schedule(const Call& call) {
  auto request = TRY(call.arg<ScheduleRequest>("request"));
  return reply(scheduler::create_schedule(call.state(), request));
}

Reply update_schedule(const Call& call) {
  // The id is read first, so a call with both arguments unusable reports scheduleId.
  auto id = TRY(call.arg<std::string>("scheduleId"));
  auto request = TRY(call.arg<ScheduleRequest>("request"));
  return reply(scheduler::update_schedule(call.state(), id, request));
}

Reply delete_schedule(const Call& call) {
  auto id = TRY(call.arg<std::string>("scheduleId"));
  return reply(scheduler::delete_schedule(call.state(), id));
}

Reply set_schedule_enabled(const Call& call) {
  auto id = TRY(call.arg<std::string>("scheduleId"));
  auto enabled = TRY(call.arg<bool>("enabled"));
  return reply(scheduler::set_schedule_enabled(call.state(), id, enabled));
}

Reply active_schedule_count(const Call& call) { return reply(scheduler::active_schedule_count(call.state())); }

Reply list_schedule_history(const Call& call) {
  auto filter = TRY(call.optional_arg<ScheduleHistoryFilter>("filter"));
  return reply(scheduler::list_schedule_history(call.state(), filter));
}

Reply get_scheduler_summary(const Call& call) { return reply(scheduler::get_scheduler_summary(call.state())); }

Reply disable_all_schedules(const Call& call) { return reply(scheduler::disable_all_schedules(call.state())); }

Reply check_schedule_conflicts(const Call& call) {
  auto request = TRY(call.arg<ScheduleRequest>("request"));
  // Optional, so that a request for a schedule that is not stored yet can be checked without
  // naming one to exclude.
  auto exclude = TRY(call.optional_arg<std::string>("excludeScheduleId"));
  return reply(scheduler::check_schedule_conflicts(call.state(), request, exclude));
}

Reply run_schedule_now(const Call& call) {
  auto id = TRY(call.arg<std::string>("scheduleId"));
  return reply(scheduler::run_schedule_now(call.app, id));
}

Reply get_close_policy(const Call& call) { return reply_value(scheduler::get_close_policy(call.state())); }

Reply hide_main_window_to_tray(const Call& call) { return reply(scheduler::hide_main_window_to_tray(call.app)); }

// Whether the desktop shows the tray icon, so the page speaks of the tray only where there is one.
Reply is_tray_icon_shown(const Call& call) { return reply_value(call.app.shell().tray().shown_by_host()); }

Reply exit_app_completely(const Call& call) {
  // The flag is a required argument: a call without it fails here and does not reach the exit.
  auto confirm = TRY(call.arg<bool>("confirmActiveSchedules"));
  return reply(scheduler::exit_app_completely(call.app, confirm));
}

// hide_main_window_to_tray is the one row marked Window, as it acts on the window itself; the
// others run as tasks, so a slow one does not hold up the event loop.
const CommandRow kRows[] = {
    {"list_schedules", RunsOn::Task, &list_schedules},
    {"create_schedule", RunsOn::Task, &create_schedule},
    {"update_schedule", RunsOn::Task, &update_schedule},
    {"delete_schedule", RunsOn::Task, &delete_schedule},
    {"set_schedule_enabled", RunsOn::Task, &set_schedule_enabled},
    {"active_schedule_count", RunsOn::Task, &active_schedule_count},
    {"list_schedule_history", RunsOn::Task, &list_schedule_history},
    {"get_scheduler_summary", RunsOn::Task, &get_scheduler_summary},
    {"disable_all_schedules", RunsOn::Task, &disable_all_schedules},
    {"check_schedule_conflicts", RunsOn::Task, &check_schedule_conflicts},
    {"run_schedule_now", RunsOn::Task, &run_schedule_now},
    {"get_close_policy", RunsOn::Task, &get_close_policy},
    {"hide_main_window_to_tray", RunsOn::Window, &hide_main_window_to_tray},
    {"is_tray_icon_shown", RunsOn::Task, &is_tray_icon_shown},
    {"exit_app_completely", RunsOn::Task, &exit_app_completely},
};

}  // namespace

// The span points into the static array above and stays valid for the whole run.
std::span<const CommandRow> scheduler_rows() { return kRows; }

}  // namespace dispatch
