/*
 * Plain value types between the page and the stored records of schedule_records.h. Requests and
 * filters are filled from JSON, while views, summaries and events are filled by the program and
 * then written. They share the enums, the trigger variant and ApiAnnouncementSettings with each
 * other, but flatten the player policy. Each type's json_kind() gives the JSON code its keys; the
 * structs enforce no rules themselves, so a default-constructed one may hold values that make no
 * sense to send.
 */
#pragma once

// What the schedule commands read from their arguments (requests, filters) and what their replies
// and events carry (views, summary, conflicts, notifications, announcements). Replies are written
// compact; keys whose absent value is left out are declared `Omitted`, the others write null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/models/schedule_records.h"
#include "json/record.h"

struct ScheduleRequest {
  // Starts at 0 rather than kScheduleSchemaVersion, so a request that never had its version set
  // doesn't pass for a current one. ScheduleView starts at the current version instead.
  std::uint32_t schemaVersion = 0;
  std::string serverId;
  ScheduleAction action = ScheduleAction::Start;
  // A default-constructed variant holds its first alternative, here AfterMinutesTrigger with 0
  // minutes. The reader checks only type and width, so 0 can also arrive from the page and is left
  // to request validation.
  ScheduleTrigger trigger;
  bool enabled = false;
  ApiAnnouncementSettings announcement;
  bool backupAfterStop = false;
  PlayerPolicyMode playerPolicy = PlayerPolicyMode::Proceed;
  std::uint32_t playerDelayMinutes = 0;
  std::uint32_t maxPlayerDelays = 0;
  std::uint32_t missedRunGraceMinutes = 0;

  static const json::Kind& json_kind();
};

struct ScheduleFilter {
  std::optional<std::string> serverId;
  std::optional<ScheduleAction> action;
  // Empty and false differ: test has_value() first, since the optional converts to true even when
  // it holds false.
  std::optional<bool> enabled;

  static const json::Kind& json_kind();
};

struct ScheduleHistoryFilter {
  std::optional<std::string> scheduleId;
  std::optional<std::string> serverId;
  std::optional<ScheduleAction> action;
  std::optional<ScheduleRunStatus> status;
  std::optional<std::uint64_t> limit;

  static const json::Kind& json_kind();
};

struct ScheduleLastResult {
  ScheduleRunStatus status = ScheduleRunStatus::Pending;
  std::optional<UtcTime> at;
  std::optional<std::string> message;
  std::optional<std::string> error;

  static const json::Kind& json_kind();
};

struct ScheduleView {
  std::uint32_t schemaVersion = kScheduleSchemaVersion;
  std::string id;
  std::string serverId;
  std::optional<std::string> serverName;
  ScheduleAction action = ScheduleAction::Start;
  // ScheduleEntry's trigger is optional but this one isn't. Code that fills the view must choose a
  // trigger for an entry without one, or the view shows "after_minutes" with 0.
  ScheduleTrigger trigger;
  std::optional<UtcTime> nextRunAt;
  UtcTime createdAt{};
  UtcTime updatedAt{};
  bool enabled = false;
  ApiAnnouncementSettings announcement;
  bool backupAfterStop = false;
  PlayerPolicyMode playerPolicy = PlayerPolicyMode::Proceed;
  std::uint32_t playerDelayMinutes = 0;
  std::uint32_t maxPlayerDelays = 0;
  std::uint32_t delayCount = 0;
  std::uint32_t missedRunGraceMinutes = 0;
  std::optional<ScheduleLastResult> lastResult;
  std::optional<std::string> lastError;

  static const json::Kind& json_kind();
};

struct ScheduleRunView {
  std::string id;
  std::string scheduleId;
  std::string serverId;
  std::optional<std::string> serverName;
  ScheduleAction action = ScheduleAction::Start;
  ScheduleRunStatus status = ScheduleRunStatus::Pending;
  UtcTime scheduledAt{};
  // Optional here though ScheduleRunRecord stores plain times, so a view can show a run that has
  // not started or finished.
  std::optional<UtcTime> startedAt;
  std::optional<UtcTime> finishedAt;
  std::optional<std::string> message;
  std::optional<std::string> error;
  std::optional<std::uint32_t> delayCount;

  static const json::Kind& json_kind();
};

inline constexpr const char* kBackgroundRequirement =
    "Quellorin이 실행 중이어야 예약이 작동합니다. PC가 꺼져 있거나 절전 상태이면 실행되지 않을 수 있습니다.";

struct SchedulerSummary {
  std::uint64_t activeCount = 0;
  std::uint64_t runningJobCount = 0;
  std::optional<ScheduleView> nextSchedule;
  std::uint64_t missedCount = 0;
  // Filled by default, so each summary carries the notice unless the code that builds it replaces
  // the text.
  std::string backgroundRequirement = kBackgroundRequirement;

  static const json::Kind& json_kind();
};

// What closing the window does: the reply of `get_close_policy` and the payload of the tray's
// close and exit events.
struct ClosePolicy {
  std::uint64_t activeScheduleCount = 0;
  std::uint64_t runningServerCount = 0;
  bool shouldMinimizeToTray = false;
  std::optional<std::string> warning;

  static const json::Kind& json_kind();
};

struct ScheduleConflict {
  std::string type;  // "server_already_running", "server_already_stopped", "overlapping_schedule"
  std::optional<std::string> scheduleId;
  std::optional<std::string> serverId;
  std::string title;
  std::string message;
  std::string severity = "warning";

  static const json::Kind& json_kind();
};

struct ScheduleNotification {  // `schedule-status`, `schedule-notification`, `notification`
  std::string kind = "schedule";
  std::string scheduleId;
  std::string serverId;
  std::optional<std::string> serverName;
  ScheduleAction action = ScheduleAction::Start;
  ScheduleRunStatus status = ScheduleRunStatus::Pending;
  // Has no default: a notification whose level is never set is written with an empty text.
  std::string level;  // "info", "success", "warning", "error"
  std::string title;
  std::string message;
  std::optional<std::string> error;
  UtcTime at{};

  static const json::Kind& json_kind();
};

struct ScheduleAnnouncement {  // `schedule-announcement`
  std::string scheduleId;
  std::string serverId;
  // Whole seconds, the same unit as `offsetsSeconds`, whose default first entry of 600 means ten
  // minutes.
  std::uint64_t remainingSeconds = 0;
  std::string message;
  bool sent = false;
  std::optional<std::string> error;

  static const json::Kind& json_kind();
};
