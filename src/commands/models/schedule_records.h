#pragma once

// The scheduler's stored records, the whole of "schedules.json": the store, its settings, each
// schedule entry with its running state, triggers, actions, run records, the player policy and the
// announcement settings. Readers check shapes, types and widths only; ranges are checked when a
// request is validated and when the store is loaded.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/clock.h"
#include "json/record.h"

using UtcTime = common::clock::time_point;

enum class ScheduleAction { Start, Stop, Restart, Backup };
std::span<const char* const> json_enum_names(ScheduleAction);
// "시작", "종료", "재시작", "백업".
std::string_view action_label(ScheduleAction action);

enum class ScheduleRunStatus { Pending, Running, Completed, Failed, Delayed, Cancelled, Missed };
std::span<const char* const> json_enum_names(ScheduleRunStatus);

enum class RepeatKind { Once, Daily, Weekly };
std::span<const char* const> json_enum_names(RepeatKind);

enum class PlayerPolicyMode { Proceed, Delay, Cancel };
std::span<const char* const> json_enum_names(PlayerPolicyMode);

// The alternatives of a trigger.
struct AfterMinutesTrigger {
  std::uint32_t minutes = 0;
  static const json::Kind& json_kind();
};
struct AtTrigger {
  UtcTime at{};
  static const json::Kind& json_kind();
};
struct DailyTrigger {
  std::string time;      // "HH:mm" or "HH:mm:ss"
  std::string timezone;  // a zone name such as "Asia/Seoul"
  static const json::Kind& json_kind();
};
struct WeeklyTrigger {
  std::string time;
  std::vector<std::uint8_t> weekdays;  // 0 = Sunday ... 6 = Saturday, as given
  std::string timezone;
  static const json::Kind& json_kind();
};

// Tagged by `kind`: "after_minutes", "at", "daily", "weekly".
using ScheduleTrigger = std::variant<AfterMinutesTrigger, AtTrigger, DailyTrigger, WeeklyTrigger>;
const json::Kind& json_variant_kind(const ScheduleTrigger*);

struct ScheduleRunRecord {
  std::string id;
  std::string scheduleId;
  std::string serverId;
  ScheduleAction action = ScheduleAction::Start;
  UtcTime scheduledForUtc{};
  UtcTime startedAtUtc{};
  UtcTime finishedAtUtc{};
  ScheduleRunStatus status = ScheduleRunStatus::Pending;
  std::string message;
  std::optional<std::string> error;
  bool manual = false;
  std::optional<std::uint32_t> delayCount;

  static const json::Kind& json_kind();
};

struct PlayerPolicy {
  PlayerPolicyMode mode = PlayerPolicyMode::Proceed;
  std::uint32_t delayMinutes = 10;
  std::uint32_t maxDelays = 3;

  static const json::Kind& json_kind();
};

inline constexpr const char* kDefaultAnnouncementTemplate = "[Quellorin] 서버가 {remaining} 뒤 {action}됩니다.";

struct AnnouncementSettings {
  bool enabled = true;
  std::vector<std::uint64_t> offsetsSeconds{600, 300, 60, 30, 10};
  std::string messageTemplate = kDefaultAnnouncementTemplate;

  static const json::Kind& json_kind();
};

AnnouncementSettings default_announcement_settings();

// The page's form of the announcement settings: `message` for the template, every key required.
struct ApiAnnouncementSettings {
  bool enabled = false;
  std::vector<std::uint64_t> offsetsSeconds;
  std::string message;

  static const json::Kind& json_kind();
};

// The older description of a schedule's repetition, which every entry still carries.
struct RepeatRule {
  RepeatKind kind = RepeatKind::Once;
  std::optional<std::string> timeOfDay;
  std::vector<std::uint8_t> weekdays;  // 1 = Monday ... 7 = Sunday
  std::int32_t timezoneOffsetMinutes = 0;

  static const json::Kind& json_kind();
};

struct SchedulerSettings {
  std::uint32_t defaultMissedGraceMinutes = 15;
  std::uint64_t historyLimit = 500;

  static const json::Kind& json_kind();
};

struct ScheduleEntry {
  std::string id;
  std::string serverId;
  ScheduleAction action = ScheduleAction::Start;
  std::optional<ScheduleTrigger> trigger;
  UtcTime scheduledAtUtc{};
  RepeatRule repeat;
  std::optional<UtcTime> nextRunAtUtc;
  UtcTime createdAtUtc{};
  UtcTime updatedAtUtc{};
  bool enabled = true;
  AnnouncementSettings announcements;
  bool backupAfterStop = false;
  std::string backupKind = "full";
  PlayerPolicy playerPolicy;
  std::uint32_t missedGraceMinutes = 15;
  std::uint64_t shutdownTimeoutSeconds = 60;
  std::uint32_t deferCount = 0;
  std::optional<ScheduleRunStatus> lastRunResult;
  std::optional<std::string> lastError;
  std::optional<UtcTime> lastRunAtUtc;
  std::optional<std::string> lastMessage;
  std::vector<std::uint64_t> sentAnnouncementOffsetsSeconds;
  std::uint64_t revision = 0;

  static const json::Kind& json_kind();
};

inline constexpr std::uint32_t kScheduleSchemaVersion = 2;

struct ScheduleStore {
  std::uint32_t schemaVersion = kScheduleSchemaVersion;
  SchedulerSettings settings;
  std::vector<ScheduleEntry> schedules;
  std::vector<ScheduleRunRecord> history;

  static const json::Kind& json_kind();
};
