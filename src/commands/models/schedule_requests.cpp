/*
 * Ties the members of the schedule requests, filters, replies and events to their JSON keys. Each
 * json_kind() follows one pattern: a function-local static descriptor pairs keys with member
 * pointers, and the function returns a reference to the `kind` inside it. The member pointer is a
 * template argument, so renaming a member without changing its entry stops the build, while the
 * key is plain text that no compiler compares with the page. A nested record takes one key here,
 * and its inner keys belong to its own type's descriptor. No range is checked here.
 */
#include "commands/models/schedule_requests.h"

// None of the eleven keys carries a flag. The player policy is flat in this form: `playerPolicy`
// is the mode alone, with `playerDelayMinutes` and `maxPlayerDelays` beside it, whereas the stored
// PlayerPolicy nests `mode`, `delayMinutes` and `maxDelays` in one object. The grace time also has
// another key than in the store, so a request can't be read as a ScheduleEntry or the other way
// round.
const json::Kind& ScheduleRequest::json_kind() {
  using R = ScheduleRequest;
  // Static because the returned reference points into the descriptor: with a plain local it would
  // dangle as soon as the function returned. The first call builds it, C++ guards that first build
  // against concurrent callers, and later calls get the same object.
  static const json::RecordDesc desc("ScheduleRequest", {
                                                            json::field<&R::schemaVersion>("schemaVersion"),
                                                            json::field<&R::serverId>("serverId"),
                                                            json::field<&R::action>("action"),
                                                            json::field<&R::trigger>("trigger"),
                                                            json::field<&R::enabled>("enabled"),
                                                            json::field<&R::announcement>("announcement"),
                                                            json::field<&R::backupAfterStop>("backupAfterStop"),
                                                            json::field<&R::playerPolicy>("playerPolicy"),
                                                            json::field<&R::playerDelayMinutes>("playerDelayMinutes"),
                                                            json::field<&R::maxPlayerDelays>("maxPlayerDelays"),
                                                            json::field<&R::missedRunGraceMinutes>("missedRunGraceMinutes"),
                                                        });
  return desc.kind;
}

// The three criteria are independent, and each can be left empty without affecting the others.
// Because `enabled` is optional too, it has three states: empty, false and true. Code that applies
// the filter has to ask whether a value is present before it looks at the value.
const json::Kind& ScheduleFilter::json_kind() {
  using F = ScheduleFilter;
  static const json::RecordDesc desc("ScheduleFilter", {
                                                           json::field<&F::serverId>("serverId", json::Optional),
                                                           json::field<&F::action>("action", json::Optional),
                                                           json::field<&F::enabled>("enabled", json::Optional),
                                                       });
  return desc.kind;
}

// Works like ScheduleFilter but selects run records, so it can also name one schedule and a run
// status. `limit` is optional as well, which keeps an absent limit distinct from a limit of 0.
const json::Kind& ScheduleHistoryFilter::json_kind() {
  using F = ScheduleHistoryFilter;
  static const json::RecordDesc desc("ScheduleHistoryFilter", {
                                                                  json::field<&F::scheduleId>("scheduleId", json::Optional),
                                                                  json::field<&F::serverId>("serverId", json::Optional),
                                                                  json::field<&F::action>("action", json::Optional),
                                                                  json::field<&F::status>("status", json::Optional),
                                                                  json::field<&F::limit>("limit", json::Optional),
                                                              });
  return desc.kind;
}

// Only `status` is written in every case; the rest appear when they hold something. A result with
// a status and a message but no time or error comes out as an object with two keys, not four with
// two nulls.
const json::Kind& ScheduleLastResult::json_kind() {
  using L = ScheduleLastResult;
  static const json::RecordDesc desc("ScheduleLastResult", {
                                                               json::field<&L::status>("status"),
                                                               json::field<&L::at>("at", json::Omitted),
                                                               json::field<&L::message>("message", json::Omitted),
                                                               json::field<&L::error>("error", json::Omitted),
                                                           });
  return desc.kind;
}

// Two kinds of absence meet in this record, and the page sees them differently. An unknown
// `serverName` leaves its key out, while an empty `nextRunAt`, `lastResult` or `lastError` is
// still written, as null. Swapping a flag therefore changes the reply's shape even though the C++
// member stays the same.
const json::Kind& ScheduleView::json_kind() {
  using V = ScheduleView;
  // Much of a ScheduleEntry stays behind: `repeat`, `shutdownTimeoutSeconds`,
  // `sentAnnouncementOffsetsSeconds` and `revision` have no key here, so a page can't rebuild the
  // stored entry from this view. A new entry member reaches the page only once it is added to the
  // struct and to this list.
  static const json::RecordDesc desc("ScheduleView", {
                                                         json::field<&V::schemaVersion>("schemaVersion"),
                                                         json::field<&V::id>("id"),
                                                         json::field<&V::serverId>("serverId"),
                                                         json::field<&V::serverName>("serverName", json::Omitted),
                                                         json::field<&V::action>("action"),
                                                         json::field<&V::trigger>("trigger"),
                                                         json::field<&V::nextRunAt>("nextRunAt", json::Optional),
                                                         json::field<&V::createdAt>("createdAt"),
                                                         json::field<&V::updatedAt>("updatedAt"),
                                                         json::field<&V::enabled>("enabled"),
                                                         json::field<&V::announcement>("announcement"),
                                                         json::field<&V::backupAfterStop>("backupAfterStop"),
                                                         json::field<&V::playerPolicy>("playerPolicy"),
                                                         json::field<&V::playerDelayMinutes>("playerDelayMinutes"),
                                                         json::field<&V::maxPlayerDelays>("maxPlayerDelays"),
                                                         json::field<&V::delayCount>("delayCount"),
                                                         json::field<&V::missedRunGraceMinutes>("missedRunGraceMinutes"),
                                                         json::field<&V::lastResult>("lastResult", json::Optional),
                                                         json::field<&V::lastError>("lastError", json::Optional),
                                                     });
  return desc.kind;
}

// The view of one run leaves out each absent value, with no nulls at all. A run that has not begun
// and has no server name, message, error or delay count is written with just the six unflagged
// keys, from `id` to `scheduledAt`. The stored record's `manual` mark has no key here.
const json::Kind& ScheduleRunView::json_kind() {
  using V = ScheduleRunView;
  static const json::RecordDesc desc("ScheduleRunView", {
                                                            json::field<&V::id>("id"),
                                                            json::field<&V::scheduleId>("scheduleId"),
                                                            json::field<&V::serverId>("serverId"),
                                                            json::field<&V::serverName>("serverName", json::Omitted),
                                                            json::field<&V::action>("action"),
                                                            json::field<&V::status>("status"),
                                                            json::field<&V::scheduledAt>("scheduledAt"),
                                                            json::field<&V::startedAt>("startedAt", json::Omitted),
                                                            json::field<&V::finishedAt>("finishedAt", json::Omitted),
                                                            json::field<&V::message>("message", json::Omitted),
                                                            json::field<&V::error>("error", json::Omitted),
                                                            json::field<&V::delayCount>("delayCount", json::Omitted),
                                                        });
  return desc.kind;
}

// `nextSchedule` embeds a whole ScheduleView, so the keys listed for that type, with their flags,
// also shape this reply. With no next schedule the key stays and holds null, which the page can
// test without checking whether the key exists.
const json::Kind& SchedulerSummary::json_kind() {
  using S = SchedulerSummary;
  static const json::RecordDesc desc("SchedulerSummary", {
                                                             json::field<&S::activeCount>("activeCount"),
                                                             json::field<&S::runningJobCount>("runningJobCount"),
                                                             json::field<&S::nextSchedule>("nextSchedule", json::Optional),
                                                             json::field<&S::missedCount>("missedCount"),
                                                             json::field<&S::backgroundRequirement>("backgroundRequirement"),
                                                         });
  return desc.kind;
}

// This one description serves a command's reply and the tray events alike, so a changed key
// reaches both. `warning` is null when there is nothing to say.
const json::Kind& ClosePolicy::json_kind() {
  using P = ClosePolicy;
  static const json::RecordDesc desc("ClosePolicy", {
                                                        json::field<&P::activeScheduleCount>("activeScheduleCount"),
                                                        json::field<&P::runningServerCount>("runningServerCount"),
                                                        json::field<&P::shouldMinimizeToTray>("shouldMinimizeToTray"),
                                                        json::field<&P::warning>("warning", json::Optional),
                                                    });
  return desc.kind;
}

// A conflict need not concern a particular schedule or server, and the key of an id that doesn't
// apply is left out. The other four keys are written each time.
const json::Kind& ScheduleConflict::json_kind() {
  using C = ScheduleConflict;
  static const json::RecordDesc desc("ScheduleConflict", {
                                                             json::field<&C::type>("type"),
                                                             json::field<&C::scheduleId>("scheduleId", json::Omitted),
                                                             json::field<&C::serverId>("serverId", json::Omitted),
                                                             json::field<&C::title>("title"),
                                                             json::field<&C::message>("message"),
                                                             json::field<&C::severity>("severity"),
                                                         });
  return desc.kind;
}

// Unlike in ScheduleView and ScheduleRunView, an absent `serverName` is written here as null, and
// so is an absent `error`. Code on the page that handles both forms has to accept a missing key as
// well as a null one.
const json::Kind& ScheduleNotification::json_kind() {
  using N = ScheduleNotification;
  static const json::RecordDesc desc("ScheduleNotification", {
                                                                 json::field<&N::kind>("kind"),
                                                                 json::field<&N::scheduleId>("scheduleId"),
                                                                 json::field<&N::serverId>("serverId"),
                                                                 json::field<&N::serverName>("serverName", json::Optional),
                                                                 json::field<&N::action>("action"),
                                                                 json::field<&N::status>("status"),
                                                                 json::field<&N::level>("level"),
                                                                 json::field<&N::title>("title"),
                                                                 json::field<&N::message>("message"),
                                                                 json::field<&N::error>("error", json::Optional),
                                                                 json::field<&N::at>("at"),
                                                             });
  return desc.kind;
}

// `sent` and `error` are separate keys, and the descriptor ties neither to the other: `error` is
// null whenever the member is empty, whatever `sent` says. Keeping the two consistent is up to the
// code that fills the record.
const json::Kind& ScheduleAnnouncement::json_kind() {
  using A = ScheduleAnnouncement;
  static const json::RecordDesc desc("ScheduleAnnouncement", {
                                                                 json::field<&A::scheduleId>("scheduleId"),
                                                                 json::field<&A::serverId>("serverId"),
                                                                 json::field<&A::remainingSeconds>("remainingSeconds"),
                                                                 json::field<&A::message>("message"),
                                                                 json::field<&A::sent>("sent"),
                                                                 json::field<&A::error>("error", json::Optional),
                                                             });
  return desc.kind;
}
