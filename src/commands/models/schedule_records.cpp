/*
 * Describes to the JSON layer how schedules, their triggers and rules, and the records of their
 * runs are laid out as keys and values. Each record type hands out a reference to a description
 * that is built on the first call and lives until the program ends. The descriptions nest: the
 * store holds settings, schedules and history, and a schedule in turn holds its trigger, repeat
 * rule, announcements and player policy. Enums travel as the names in the tables below, and the
 * trigger as a tagged variant. The mark on a field decides how an absent value is treated, so
 * changing a key or a mark changes which stored data can be read.
 */
#include "commands/models/schedule_records.h"

namespace {

// These tables name no enumerators, so position is the only link between a text and its value.
// Keep each table in the order of its enum: an entry put in the middle shifts the meaning of those
// after it.
constexpr const char* kActionNames[] = {"start", "stop", "restart", "backup"};
constexpr const char* kActionLabels[] = {"시작", "종료", "재시작", "백업"};
constexpr const char* kStatusNames[] = {"pending", "running", "completed", "failed", "delayed", "cancelled", "missed"};
constexpr const char* kRepeatKindNames[] = {"once", "daily", "weekly"};
constexpr const char* kPolicyModeNames[] = {"proceed", "delay", "cancel"};

}  // namespace

// The parameter has no name because only its type matters: it picks the overload, and the value
// passed is ignored. The span takes its length from the array, so a name added to a table needs no
// count changed here.
std::span<const char* const> json_enum_names(ScheduleAction) { return kActionNames; }
std::span<const char* const> json_enum_names(ScheduleRunStatus) { return kStatusNames; }
std::span<const char* const> json_enum_names(RepeatKind) { return kRepeatKindNames; }
std::span<const char* const> json_enum_names(PlayerPolicyMode) { return kPolicyModeNames; }

// Uses the enumerator's number as the index without a check, so it must be 0 to 3. For example,
// value 2 gives "재시작", beside "restart" at the same place in `kActionNames`. A new action needs an
// entry in both tables.
std::string_view action_label(ScheduleAction action) { return kActionLabels[static_cast<std::size_t>(action)]; }

const json::Kind& AfterMinutesTrigger::json_kind() {
  static const json::RecordDesc desc("ScheduleTrigger::AfterMinutes", {
                                                                          json::field<&AfterMinutesTrigger::minutes>("minutes"),
                                                                      });
  return desc.kind;
}

const json::Kind& AtTrigger::json_kind() {
  static const json::RecordDesc desc("ScheduleTrigger::At", {
                                                                json::field<&AtTrigger::at>("at"),
                                                            });
  return desc.kind;
}

const json::Kind& DailyTrigger::json_kind() {
  // Neither key is marked, so a time of day has no fallback timezone here.
  static const json::RecordDesc desc("ScheduleTrigger::Daily", {
                                                                   json::field<&DailyTrigger::time>("time"),
                                                                   json::field<&DailyTrigger::timezone>("timezone"),
                                                               });
  return desc.kind;
}

const json::Kind& WeeklyTrigger::json_kind() {
  // Here `weekdays` has no default, unlike the key of the same name in `RepeatRule`.
  static const json::RecordDesc desc("ScheduleTrigger::Weekly", {
                                                                    json::field<&WeeklyTrigger::time>("time"),
                                                                    json::field<&WeeklyTrigger::weekdays>("weekdays"),
                                                                    json::field<&WeeklyTrigger::timezone>("timezone"),
                                                                });
  return desc.kind;
}

// The pointer only selects this overload by type and is never read; `ScheduleTrigger` is handled
// by a free function, where the records use a static member. The value under "kind" tells the
// alternatives apart: "daily" stands for the one with `time` and `timezone`, "after_minutes" for
// the one with `minutes`. The pairs carry no C++ type, so keep their order in step with the
// variant's alternatives.
const json::Kind& json_variant_kind(const ScheduleTrigger*) {
  static const json::Tagged<ScheduleTrigger> desc("ScheduleTrigger", "kind",
                                                  {
                                                      {"after_minutes", "AfterMinutes"},
                                                      {"at", "At"},
                                                      {"daily", "Daily"},
                                                      {"weekly", "Weekly"},
                                                  });
  return desc.kind;
}

const json::Kind& ScheduleRunRecord::json_kind() {
  using R = ScheduleRunRecord;
  // A record carries both its own `id` and the `scheduleId` it belongs to, so several runs of one
  // schedule stay distinct. `error` and `delayCount` may both be absent but carry different marks,
  // which are not interchangeable.
  static const json::RecordDesc desc("ScheduleRunRecord", {
                                                              json::field<&R::id>("id"),
                                                              json::field<&R::scheduleId>("scheduleId"),
                                                              json::field<&R::serverId>("serverId"),
                                                              json::field<&R::action>("action"),
                                                              json::field<&R::scheduledForUtc>("scheduledForUtc"),
                                                              json::field<&R::startedAtUtc>("startedAtUtc"),
                                                              json::field<&R::finishedAtUtc>("finishedAtUtc"),
                                                              json::field<&R::status>("status"),
                                                              json::field<&R::message>("message"),
                                                              json::field<&R::error>("error", json::Optional),
                                                              json::field<&R::manual>("manual"),
                                                              json::field<&R::delayCount>("delayCount", json::OptionalTrailing),
                                                          });
  return desc.kind;
}

const json::Kind& PlayerPolicy::json_kind() {
  // Only the two numbers have defaults. A policy that is present has to name its mode, even where
  // the policy as a whole may be left out, as in `ScheduleEntry`.
  static const json::RecordDesc desc("PlayerPolicy", {
                                                         json::field<&PlayerPolicy::mode>("mode"),
                                                         json::field<&PlayerPolicy::delayMinutes>("delayMinutes", json::Defaulted),
                                                         json::field<&PlayerPolicy::maxDelays>("maxDelays", json::Defaulted),
                                                     });
  return desc.kind;
}

const json::Kind& AnnouncementSettings::json_kind() {
  using A = AnnouncementSettings;
  // With every key defaulted, an empty object is enough to read as settings.
  static const json::RecordDesc desc("AnnouncementSettings", {
                                                                 json::field<&A::enabled>("enabled", json::Defaulted),
                                                                 json::field<&A::offsetsSeconds>("offsetsSeconds", json::Defaulted),
                                                                 json::field<&A::messageTemplate>("messageTemplate", json::Defaulted),
                                                             });
  return desc.kind;
}

// The values come from the member initializers of the struct, so a default is changed there and
// not here.
AnnouncementSettings default_announcement_settings() { return AnnouncementSettings{}; }

const json::Kind& ApiAnnouncementSettings::json_kind() {
  using A = ApiAnnouncementSettings;
  // Differs from `AnnouncementSettings` in two ways: no key has a default, and the text is under
  // "message" instead of "messageTemplate". JSON written for one type therefore does not fit the
  // other.
  static const json::RecordDesc desc("ApiAnnouncementSettings", {
                                                                    json::field<&A::enabled>("enabled"),
                                                                    json::field<&A::offsetsSeconds>("offsetsSeconds"),
                                                                    json::field<&A::message>("message"),
                                                                });
  return desc.kind;
}

const json::Kind& RepeatRule::json_kind() {
  // A "once" rule can leave out `timeOfDay` and `weekdays`, but the offset is unmarked and so
  // belongs to every kind. The zone is a number of minutes here, while the daily and weekly
  // triggers hold a `timezone` key.
  static const json::RecordDesc desc("RepeatRule", {
                                                       json::field<&RepeatRule::kind>("kind"),
                                                       json::field<&RepeatRule::timeOfDay>("timeOfDay", json::Optional),
                                                       json::field<&RepeatRule::weekdays>("weekdays", json::Defaulted),
                                                       json::field<&RepeatRule::timezoneOffsetMinutes>("timezoneOffsetMinutes"),
                                                   });
  return desc.kind;
}

const json::Kind& SchedulerSettings::json_kind() {
  using S = SchedulerSettings;
  static const json::RecordDesc desc("SchedulerSettings", {
                                                              json::field<&S::defaultMissedGraceMinutes>("defaultMissedGraceMinutes", json::Defaulted),
                                                              json::field<&S::historyLimit>("historyLimit", json::Defaulted),
                                                          });
  return desc.kind;
}

const json::Kind& ScheduleEntry::json_kind() {
  using E = ScheduleEntry;
  // The entry describes its timing twice: `trigger` may be absent, whereas `scheduledAtUtc` and
  // `repeat` are unmarked and have to be there, so code reading an entry must cope without a
  // trigger. `nextRunAtUtc` may also be absent. The four `last...` keys share one mark, and each
  // can be missing independently of the others. When adding a key, give it a mark that allows
  // absence, or entries stored without it no longer satisfy the description.
  static const json::RecordDesc desc(
      "ScheduleEntry",
      {
          json::field<&E::id>("id"),
          json::field<&E::serverId>("serverId"),
          json::field<&E::action>("action"),
          json::field<&E::trigger>("trigger", json::OptionalTrailing),
          json::field<&E::scheduledAtUtc>("scheduledAtUtc"),
          json::field<&E::repeat>("repeat"),
          json::field<&E::nextRunAtUtc>("nextRunAtUtc", json::Optional),
          json::field<&E::createdAtUtc>("createdAtUtc"),
          json::field<&E::updatedAtUtc>("updatedAtUtc"),
          json::field<&E::enabled>("enabled", json::Defaulted),
          json::field<&E::announcements>("announcements", json::Defaulted),
          json::field<&E::backupAfterStop>("backupAfterStop", json::Defaulted),
          json::field<&E::backupKind>("backupKind", json::Defaulted),
          json::field<&E::playerPolicy>("playerPolicy", json::Defaulted),
          json::field<&E::missedGraceMinutes>("missedGraceMinutes", json::Defaulted),
          json::field<&E::shutdownTimeoutSeconds>("shutdownTimeoutSeconds", json::Defaulted),
          json::field<&E::deferCount>("deferCount", json::Defaulted),
          json::field<&E::lastRunResult>("lastRunResult", json::OptionalTrailing),
          json::field<&E::lastError>("lastError", json::OptionalTrailing),
          json::field<&E::lastRunAtUtc>("lastRunAtUtc", json::OptionalTrailing),
          json::field<&E::lastMessage>("lastMessage", json::OptionalTrailing),
          json::field<&E::sentAnnouncementOffsetsSeconds>("sentAnnouncementOffsetsSeconds", json::Defaulted),
          json::field<&E::revision>("revision", json::Defaulted),
      });
  return desc.kind;
}

const json::Kind& ScheduleStore::json_kind() {
  using S = ScheduleStore;
  // All four parts have defaults, so an empty object reads as a store, and one holding only
  // `schedules` gets default settings and history. This is a plain mapping: nothing here cuts
  // `history` to the `historyLimit` in `settings`.
  static const json::RecordDesc desc("ScheduleStore", {
                                                          json::field<&S::schemaVersion>("schemaVersion", json::Defaulted),
                                                          json::field<&S::settings>("settings", json::Defaulted),
                                                          json::field<&S::schedules>("schedules", json::Defaulted),
                                                          json::field<&S::history>("history", json::Defaulted),
                                                      });
  return desc.kind;
}
