#include <nlohmann/json.hpp>
#include <chrono>
#include <string>
#include <thread>

#include "commands/models/schedule_records.h"
#include "commands/models/schedule_requests.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

// Emits an event with any payload, so page tests can watch events arrive before their producers exist.
Reply emit_test_event(const Call& call) {
  auto event = call.arg<std::string>("event");
  if (!event) return std::unexpected(event.error());
  auto payload = call.arg<json::Any>("payload");
  if (!payload) return std::unexpected(payload.error());
  call.app.emit(*event, json::write_compact(payload->get()));
  return std::string("true");
}

// Emits `count` events from a task thread and then answers, so tests can check their order.
Reply emit_task(const Call& call) {
  auto event = call.arg<std::string>("event");
  if (!event) return std::unexpected(event.error());
  auto count = call.arg<std::uint64_t>("count");
  if (!count) return std::unexpected(count.error());
  for (std::uint64_t i = 0; i < *count; ++i) call.app.emit(*event, std::to_string(i));
  return std::string("true");
}

// Answers after a while on a task thread, so tests can see that tasks do not block the loop.
Reply sleep_task(const Call& call) {
  auto ms = call.arg<std::uint64_t>("ms");
  if (!ms) return std::unexpected(ms.error());
  std::this_thread::sleep_for(std::chrono::milliseconds(*ms));
  return std::string("true");
}

struct ArgRecord {
  std::string name;
  std::uint16_t port = 0;
  static const json::Kind& json_kind() {
    static const json::RecordDesc desc("ArgRecord", {
                                                        json::field<&ArgRecord::name>("name"),
                                                        json::field<&ArgRecord::port>("port"),
                                                    });
    return desc.kind;
  }
};

// Reads one argument of every kind and answers what it read, so the argument rules can be tested
// for kinds no real command has yet.
Reply arg_kinds(const Call& call) {
  auto port = call.arg<std::uint16_t>("port");
  if (!port) return std::unexpected(port.error());
  auto max_lines = call.optional_arg<std::uint64_t>("maxLines");
  if (!max_lines) return std::unexpected(max_lines.error());
  auto flag = call.optional_arg<bool>("flag");
  if (!flag) return std::unexpected(flag.error());
  auto bytes = call.optional_arg<std::vector<std::uint8_t>>("bytes");
  if (!bytes) return std::unexpected(bytes.error());
  auto request = call.optional_arg<ArgRecord>("request");
  if (!request) return std::unexpected(request.error());
  nlohmann::json out = {{"port", *port}};
  out["maxLines"] = max_lines->has_value() ? nlohmann::json(**max_lines) : nlohmann::json();
  out["flag"] = flag->has_value() ? nlohmann::json(**flag) : nlohmann::json();
  out["bytes"] = bytes->has_value() ? nlohmann::json(**bytes) : nlohmann::json();
  out["request"] = request->has_value() ? json::to_value(**request) : nlohmann::json();
  return json::write_compact(out);
}

template <class T>
std::expected<nlohmann::json, std::string> record_forms(const nlohmann::json& value) {
  auto record = json::from_value<T>(value);
  if (!record) return std::unexpected(record.error());
  return nlohmann::json{{"pretty", json::to_pretty(*record)}, {"compact", json::to_compact(*record)}};
}

struct RecordReader {
  const char* name;
  std::expected<nlohmann::json, std::string> (*read)(const nlohmann::json&);
};

const RecordReader kScheduleRecords[] = {
    {"ScheduleStore", &record_forms<ScheduleStore>},
    {"ScheduleEntry", &record_forms<ScheduleEntry>},
    {"SchedulerSettings", &record_forms<SchedulerSettings>},
    {"RepeatRule", &record_forms<RepeatRule>},
    {"ScheduleTrigger", &record_forms<ScheduleTrigger>},
    {"ScheduleAction", &record_forms<ScheduleAction>},
    {"ScheduleRunStatus", &record_forms<ScheduleRunStatus>},
    {"ScheduleRunRecord", &record_forms<ScheduleRunRecord>},
    {"PlayerPolicy", &record_forms<PlayerPolicy>},
    {"AnnouncementSettings", &record_forms<AnnouncementSettings>},
    {"ApiAnnouncementSettings", &record_forms<ApiAnnouncementSettings>},
    {"ScheduleRequest", &record_forms<ScheduleRequest>},
    {"ScheduleFilter", &record_forms<ScheduleFilter>},
    {"ScheduleHistoryFilter", &record_forms<ScheduleHistoryFilter>},
};

// Reads `value` as the named schedule record and answers its two written forms (the stored,
// indented one and the compact one), or the reader's error text.
Reply schedule_record(const Call& call) {
  auto name = call.arg<std::string>("record");
  if (!name) return std::unexpected(name.error());
  auto value = call.arg<json::Any>("value");
  if (!value) return std::unexpected(value.error());
  for (const RecordReader& reader : kScheduleRecords) {
    if (*name != reader.name) continue;
    auto forms = reader.read(value->get());
    if (!forms) return std::unexpected(forms.error());
    return json::write_compact(*forms);
  }
  return std::unexpected("unknown record " + *name);
}

const CommandRow kRows[] = {
    {"test_arg_kinds", RunsOn::Window, &arg_kinds},
    {"test_emit_event", RunsOn::Window, &emit_test_event},
    {"test_schedule_record", RunsOn::Window, &schedule_record},
    {"test_sleep_task", RunsOn::Task, &sleep_task},
    {"test_emit_task", RunsOn::Task, &emit_task},
};

}  // namespace

std::span<const CommandRow> test_rows() { return kRows; }

}  // namespace dispatch
