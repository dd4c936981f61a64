/*
 * Connects the log, crash report and fix commands to their layers. The two analyses need only the
 * server id, plus a report path for a crash, while applying a fix also takes the app handle.
 */
#include "commands/diagnostics/log_diagnosis.h"
#include "commands/fixes/diagnostic_fixes.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply analyze_latest_log(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  return reply(diagnostics::analyze_latest_log(id));
}

Reply analyze_crash_report(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  auto report_path = TRY(call.arg<std::string>("reportPath"));
  return reply(diagnostics::analyze_crash_report(id, report_path));
}

Reply apply_diagnostic_fix(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  // The fix travels as plain text and is handed on unchecked; fixes::apply_diagnostic_fix has to
  // deal with an unknown one.
  auto fix = TRY(call.arg<std::string>("fix"));
  return reply(fixes::apply_diagnostic_fix(call.app, id, fix));
}

const CommandRow kRows[] = {
    {"analyze_latest_log", RunsOn::Task, &analyze_latest_log},
    {"analyze_crash_report", RunsOn::Task, &analyze_crash_report},
    {"apply_diagnostic_fix", RunsOn::Task, &apply_diagnostic_fix},
};

}  // namespace

std::span<const CommandRow> diagnostics_rows() { return kRows; }

}  // namespace dispatch
