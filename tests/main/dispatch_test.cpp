#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "support/test_shell.h"

namespace {

using testing_support::TestApp;

struct TestCommandsOn {
  TestCommandsOn() { setenv("QUELLORIN_TEST_COMMANDS", "1", 1); }
} test_commands_on;

std::string answer(const dispatch::Reply& r) { return r ? *r : "ERR " + r.error(); }

TEST(Dispatch, UnknownNamesAreRefused) {
  TestApp t;
  for (const char* name : {"test_arg_kind", "Test_arg_kinds", "test_arg_kinds ", "TEST_ARG_KINDS", "", "x"}) {
    EXPECT_EQ(answer(t.invoke(name, "{\"port\":1}")), std::string("ERR command ") + name + " not found");
  }
}

TEST(Dispatch, ArgumentsAreReadBeforeTheBody) {
  TestApp t;
  const std::pair<const char*, const char*> cases[] = {
      {"{\"port\":25565}", "{\"bytes\":null,\"flag\":null,\"maxLines\":null,\"port\":25565,\"request\":null}"},
      {"{\"port\":25565,\"unknown\":[1,2]}",
       "{\"bytes\":null,\"flag\":null,\"maxLines\":null,\"port\":25565,\"request\":null}"},
      {"{}", "ERR invalid args `port` for command `test_arg_kinds`: command test_arg_kinds missing required key port"},
      {"{\"port\":70000}", "ERR invalid args `port` for command `test_arg_kinds`: invalid value: integer `70000`, expected u16"},
      {"{\"port\":-1}", "ERR invalid args `port` for command `test_arg_kinds`: invalid value: integer `-1`, expected u16"},
      {"{\"port\":25565.5}",
       "ERR invalid args `port` for command `test_arg_kinds`: invalid type: floating point `25565.5`, expected u16"},
      {"{\"port\":\"1\"}", "ERR invalid args `port` for command `test_arg_kinds`: invalid type: string \"1\", expected u16"},
      // Optional arguments: missing or null is none; a wrong kind is refused.
      {"{\"port\":1,\"maxLines\":null,\"flag\":true}",
       "{\"bytes\":null,\"flag\":true,\"maxLines\":null,\"port\":1,\"request\":null}"},
      {"{\"port\":1,\"maxLines\":-5}",
       "ERR invalid args `maxLines` for command `test_arg_kinds`: invalid value: integer `-5`, expected u64"},
      // Bytes as an array of numbers 0-255.
      {"{\"port\":1,\"bytes\":[0,255]}", "{\"bytes\":[0,255],\"flag\":null,\"maxLines\":null,\"port\":1,\"request\":null}"},
      {"{\"port\":1,\"bytes\":[256]}",
       "ERR invalid args `bytes` for command `test_arg_kinds`: invalid value: integer `256`, expected u8"},
      {"{\"port\":1,\"bytes\":\"AAE=\"}",
       "ERR invalid args `bytes` for command `test_arg_kinds`: invalid type: string \"AAE=\", expected a sequence"},
      // Records as an object or as an array.
      {"{\"port\":1,\"request\":[\"a\",2]}",
       "{\"bytes\":null,\"flag\":null,\"maxLines\":null,\"port\":1,\"request\":{\"name\":\"a\",\"port\":2}}"},
      {"{\"port\":1,\"request\":{\"port\":2,\"name\":\"b\"}}",
       "{\"bytes\":null,\"flag\":null,\"maxLines\":null,\"port\":1,\"request\":{\"name\":\"b\",\"port\":2}}"},
      {"{\"port\":1,\"request\":[\"a\",2,3]}",
       "ERR invalid args `request` for command `test_arg_kinds`: invalid length 3, expected fewer elements in array"},
      {"{\"port\":1,\"request\":[\"a\"]}",
       "ERR invalid args `request` for command `test_arg_kinds`: invalid length 1, expected struct ArgRecord with 2 "
       "elements"},
      {"{\"port\":1,\"request\":{}}", "ERR invalid args `request` for command `test_arg_kinds`: missing field `name`"},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(answer(t.invoke("test_arg_kinds", args)), expected) << args;
}

TEST(Dispatch, ARawPayloadIsRefusedNamingCommandAndKey) {
  TestApp t;
  std::promise<dispatch::Reply> done;
  t.shell.post([&] {
    dispatch::invoke_handler(t.app, "test_arg_kinds", nlohmann::json::object(), true,
                             [&](dispatch::Reply r) { done.set_value(std::move(r)); });
  });
  EXPECT_EQ(answer(done.get_future().get()),
            "ERR command test_arg_kinds expected a value for key port but the IPC call used a bytes payload");
}

TEST(Dispatch, TasksDoNotBlockTheEventLoop) {
  TestApp t;
  auto start = std::chrono::steady_clock::now();
  std::promise<dispatch::Reply> slow;
  t.shell.post([&] {
    dispatch::invoke_handler(t.app, "test_sleep_task", nlohmann::json{{"ms", 1500}}, false,
                             [&](dispatch::Reply r) { slow.set_value(std::move(r)); });
  });
  // A window-thread command answers while the task still sleeps.
  EXPECT_EQ(answer(t.invoke("test_arg_kinds", "{\"port\":1}")).substr(0, 9), "{\"bytes\":");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(answer(slow.get_future().get()), "true");
}

// The window's path hands the argument text over unparsed: a long command reads it on its task.
TEST(Dispatch, ArgumentTextIsReadWhereTheCommandRuns) {
  TestApp t;
  auto call = [&](const char* command, std::string text) {
    std::promise<dispatch::Reply> done;
    t.shell.post([&] {
      dispatch::invoke_text(t.app, command, std::move(text), [&](dispatch::Reply r) { done.set_value(std::move(r)); });
    });
    return answer(done.get_future().get());
  };
  EXPECT_EQ(call("test_sleep_task", "{\"ms\":1}"), "true");
  EXPECT_EQ(call("test_arg_kinds", "{\"port\":1}").substr(0, 9), "{\"bytes\":");
  // A text that does not read is refused on either path, and a name that is no command is refused.
  EXPECT_EQ(call("test_sleep_task", "{\"ms\":"), "ERR EOF while parsing a value at line 1 column 6");
  EXPECT_EQ(call("test_arg_kinds", "{\"ms\":"), "ERR EOF while parsing a value at line 1 column 6");
  EXPECT_EQ(call("test_sleep_task", "{\"ms\":\"x\"}").substr(0, 18), "ERR invalid args `");
  EXPECT_EQ(call("no_such_command", "{}"), "ERR command no_such_command not found");
}

// Only rows whose work needs the window's thread and returns at once stay on the event loop: the
// folder picker, hiding the window, and the system opener. Everything else (the disk, the network,
// child processes, the exit's stops) runs as a task.
TEST(Dispatch, OnlyTheWindowsOwnRowsRunOnTheLoop) {
  const std::set<std::string_view> on_loop = {
      "select_world_folder",    "hide_main_window_to_tray", "open_server_path",       "open_dynmap_map",
      "open_anti_xray_config",  "open_app_download_page",   "open_discord_community",
  };
  std::size_t rows = 0;
  for (const dispatch::CommandRow& row : dispatch::command_table()) {
    std::string_view name = row.name;
    if (name.starts_with("test_")) continue;  // the test-only rows exercise both paths
    ++rows;
    EXPECT_EQ(row.runs_on == dispatch::RunsOn::Window, on_loop.contains(name)) << name;
  }
  EXPECT_EQ(rows, 82u);
}

// What a task emits before it answers reaches the loop first, so a page never sees a command's
// progress after its answer.
TEST(Dispatch, ATasksEventsArriveBeforeItsAnswer) {
  TestApp t;
  for (int i = 0; i < 20; ++i) {
    std::promise<std::size_t> seen;
    t.shell.post([&] {
      dispatch::invoke_handler(t.app, "test_emit_task", nlohmann::json{{"event", "qtest-progress"}, {"count", 50}}, false,
                               [&](dispatch::Reply) {
                                 std::size_t n = 0;
                                 for (const auto& e : t.shell.events()) n += e.name == "qtest-progress";
                                 seen.set_value(n);
                               });
    });
    EXPECT_EQ(seen.get_future().get(), 50u * static_cast<std::size_t>(i + 1));
  }
}

TEST(Dispatch, EventsArriveOnTheLoopInBatches) {
  TestApp t;
  EXPECT_EQ(answer(t.invoke("test_emit_event", "{\"event\":\"server-status\",\"payload\":{\"b\":1,\"a\":2}}")), "true");
  auto e = t.shell.wait_for_event("server-status");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->payload, "{\"a\":2,\"b\":1}");
}

}  // namespace
