/*
 * Turns a schedule request into the complete entry to store, stopping at the first rule that fails
 * and returning its text. The trigger is resolved to a first run after `now`, and that one instant
 * feeds the scheduled time, the next run and the UTC offset of the mirrored repeat rule. Numeric
 * settings outside their limits are mostly pulled back into range, while a bad trigger, an unknown
 * server or an unknown backup kind is refused. When a stored entry is given, its identity,
 * creation time, backup kind and last-run fields carry over into the result.
 */
#include "commands/scheduler/schedule_validation.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "commands/scheduler/schedule_times.h"
#include "commands/storage/registry.h"
#include "commands/storage/timestamps.h"
#include "common/try.h"

namespace scheduler {
namespace {

using namespace std::chrono;

constexpr std::array<std::string_view, 5> kBackupKinds{"jar", "mods", "plugins", "world", "full"};

// std::unique drops only neighbouring equals, so the sort has to come first: {3, 1, 3} becomes {1,
// 3, 3}, then {1, 3}.
std::vector<std::uint8_t> sorted_unique(std::vector<std::uint8_t> days) {
  sort_weekdays(days);
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return days;
}

// The trigger's first run after `now`.
std::expected<UtcTime, std::string> first_run(const ScheduleTrigger& trigger, UtcTime now) {
  if (const auto* after = std::get_if<AfterMinutesTrigger>(&trigger)) {
    // Both ends are allowed: 10080 minutes is 7 days, 10081 is refused.
    if (after->minutes < 1 || after->minutes > 10080) {
      return std::unexpected("몇 분 뒤 예약은 1분부터 10080분 사이여야 합니다.");
    }
    return now + minutes(after->minutes);
  }
  if (const auto* at = std::get_if<AtTrigger>(&trigger)) {
    // A time equal to `now` is refused too, so the first run lies strictly in the future.
    if (at->at <= now) return std::unexpected("지정 예약 시각은 현재보다 뒤여야 합니다.");
    return at->at;
  }
  if (const auto* daily = std::get_if<DailyTrigger>(&trigger)) {
    seconds time = TRY(require_time_of_day(daily->time));
    return next_daily_run(now, time, daily->timezone);
  }
  // std::get throws when the variant holds another alternative, so a new trigger type needs its
  // own branch above this line.
  const auto& weekly = std::get<WeeklyTrigger>(trigger);
  seconds time = TRY(require_time_of_day(weekly.time));
  return next_weekly_run(now, time, sorted_unique(weekly.weekdays), weekly.timezone);
}

std::string time_text(seconds t) {
  hh_mm_ss<seconds> hms(t);
  return fmt::format("{:02}:{:02}:{:02}", hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

bool stops_the_server(ScheduleAction action) { return action == ScheduleAction::Stop || action == ScheduleAction::Restart; }

}  // namespace

// The one-time triggers match neither branch and return the default-constructed rule. The offset
// is the zone's offset at `first`; it is a snapshot and does not follow a later daylight-saving
// change.
std::expected<RepeatRule, std::string> repeat_rule_of(const ScheduleTrigger& trigger, UtcTime first) {
  RepeatRule rule;
  if (const auto* daily = std::get_if<DailyTrigger>(&trigger)) {
    rule.kind = RepeatKind::Daily;
    rule.timeOfDay = time_text(TRY(require_time_of_day(daily->time)));
    rule.timezoneOffsetMinutes = TRY(zone_offset_minutes(daily->timezone, first));
  } else if (const auto* weekly = std::get_if<WeeklyTrigger>(&trigger)) {
    rule.kind = RepeatKind::Weekly;
    rule.timeOfDay = time_text(TRY(require_time_of_day(weekly->time)));
    // Duplicates go while Sunday is still 0, and only then is 0 turned into 7.
    rule.weekdays = normalize_weekdays(sorted_unique(weekly->weekdays));
    rule.timezoneOffsetMinutes = TRY(zone_offset_minutes(weekly->timezone, first));
  }
  return rule;
}

std::expected<ScheduleEntry, std::string> validate_schedule_request(const ScheduleRequest& request, UtcTime now,
                                                                    const ScheduleEntry* stored) {
  if (request.schemaVersion != kScheduleSchemaVersion) {
    return std::unexpected(fmt::format("예약 요청 스키마 버전 {}은 지원하지 않습니다. 버전 {}이 필요합니다.",
                                       request.schemaVersion, kScheduleSchemaVersion));
  }
  // Only the lookup's success matters here; the record found is dropped, and an error ends the
  // validation.
  TRY(storage::find_server_by_id(request.serverId));
  UtcTime first = TRY(first_run(request.trigger, now));

  const bool stops = stops_the_server(request.action);
  // Announcements stay enabled only for Stop and Restart, yet the offsets and the message are kept
  // for other actions as well.
  AnnouncementSettings announcements{request.announcement.enabled && stops, request.announcement.offsetsSeconds,
                                     request.announcement.message};
  normalize_announcements(announcements);

  // The kind comes from the stored entry or the default, not from the request, and a stored value
  // is checked again.
  std::string backup_kind = stored ? stored->backupKind : "full";
  if (std::ranges::find(kBackupKinds, backup_kind) == kBackupKinds.end()) {
    return std::unexpected("백업 종류는 jar, mods, plugins, world, full 중 하나여야 합니다.");
  }

  ScheduleEntry entry;
  entry.id = stored ? stored->id : storage::make_timestamped_id("schedule");
  entry.serverId = request.serverId;
  entry.action = request.action;
  entry.trigger = request.trigger;
  entry.enabled = request.enabled;
  entry.scheduledAtUtc = first;
  entry.nextRunAtUtc = first;
  entry.repeat = TRY(repeat_rule_of(request.trigger, first));
  entry.createdAtUtc = stored ? stored->createdAtUtc : now;
  entry.updatedAtUtc = now;
  entry.announcements = std::move(announcements);
  entry.backupAfterStop = request.backupAfterStop && stops;
  entry.backupKind = std::move(backup_kind);
  entry.playerPolicy.mode = stops ? request.playerPolicy : PlayerPolicyMode::Proceed;
  // Out-of-range values are adjusted, not refused: a delay of 0 becomes 1 and 5000 becomes 1440.
  entry.playerPolicy.delayMinutes = std::clamp<std::uint32_t>(request.playerDelayMinutes, 1, 1440);
  entry.playerPolicy.maxDelays = std::clamp<std::uint32_t>(request.maxPlayerDelays, 1, 20);
  // Only the upper end is limited, so a grace of 0 minutes stays 0.
  entry.missedGraceMinutes = std::min<std::uint32_t>(request.missedRunGraceMinutes, 1440);
  entry.shutdownTimeoutSeconds = stored ? std::clamp<std::uint64_t>(stored->shutdownTimeoutSeconds, 5, 600) : 60;
  // An update starts with no deferrals and no announcements sent, since the entry now has a
  // freshly computed run.
  entry.deferCount = 0;
  entry.sentAnnouncementOffsetsSeconds.clear();
  if (stored) {
    entry.lastRunResult = stored->lastRunResult;
    entry.lastRunAtUtc = stored->lastRunAtUtc;
    entry.lastMessage = stored->lastMessage;
    entry.lastError = stored->lastError;
  }
  entry.revision = stored ? stored->revision + 1 : 1;
  return entry;
}

}  // namespace scheduler
