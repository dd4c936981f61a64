#include <nlohmann/json.hpp>
#include <chrono>
#include <string>
#include <thread>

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

const CommandRow kRows[] = {
    {"test_arg_kinds", RunsOn::Window, &arg_kinds},
    {"test_emit_event", RunsOn::Window, &emit_test_event},
    {"test_sleep_task", RunsOn::Task, &sleep_task},
};

}  // namespace

std::span<const CommandRow> test_rows() { return kRows; }

}  // namespace dispatch
