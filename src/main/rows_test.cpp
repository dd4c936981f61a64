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

const CommandRow kRows[] = {
    {"test_emit_event", RunsOn::Window, &emit_test_event},
    {"test_sleep_task", RunsOn::Task, &sleep_task},
};

}  // namespace

std::span<const CommandRow> test_rows() { return kRows; }

}  // namespace dispatch
