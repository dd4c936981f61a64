// The back end's rooms stand on one another, and an include may only reach down (or across the
// rooms of one floor where the floor allows it). From the ground up:
//
//   common                      the floor: includes no other room
//   json, yaml                  on common; side by side, neither includes the other
//   platform                    the operating-system layer
//   commands/models             records, their JSON forms, the application state
//   commands/storage            the data folder and the storage helpers
//   the other commands folders  the subsystems; they may include one another, one way only
//   main                        start-up, shell glue and the command table; may include anything
//
// The check reads every `#include "…"` of src/ and names each one that reaches up, and every loop
// among the subsystems (a room that reaches itself through others' includes): a rule that two
// subsystems both need stands below them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Room {
  std::string name;  // "common", "commands/models", "commands/server" …
  int floor = 0;
  bool neighbours_may_include = false;  // rooms of this floor may include one another
};

// The room of a path relative to src/ ("commands/server/launch.h"); none for a path outside them.
std::optional<Room> room_of(const std::string& path) {
  const auto slash = path.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string top = path.substr(0, slash);
  if (top == "common") return Room{top, 0};
  if (top == "json" || top == "yaml") return Room{top, 1};
  if (top == "platform") return Room{top, 2};
  if (top == "main") return Room{top, 6};
  if (top != "commands") return std::nullopt;
  const auto second = path.find('/', slash + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::string name = path.substr(0, second);
  if (name == "commands/models") return Room{name, 3};
  if (name == "commands/storage") return Room{name, 4};
  return Room{name, 5, true};
}

bool may_include(const Room& from, const Room& to) {
  if (from.name == to.name || from.name == "main") return true;
  if (to.floor < from.floor) return true;
  return to.floor == from.floor && from.neighbours_may_include;
}

struct Include {
  std::string file;  // relative to the tree, "commands/server/launch.cpp"
  int line = 0;
  std::string target;
  std::string at() const { return file + ":" + std::to_string(line) + ": " + target; }
};

// Every `#include "…"` of the C and C++ files of the tree under `src`.
std::vector<Include> includes_of(const fs::path& src) {
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Include> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const auto extension = entry.path().extension();
    if (extension != ".h" && extension != ".cpp" && extension != ".c") continue;
    const std::string file = entry.path().lexically_relative(src).generic_string();
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (std::regex_search(line, match, include)) found.push_back({file, number, match[1]});
    }
  }
  std::ranges::sort(found, {}, [](const Include& i) { return std::pair(i.file, i.line); });
  return found;
}

// "file:line: text" for every include of the tree under `src` that breaks the rule.
std::vector<std::string> upward_includes(const fs::path& src) {
  std::vector<std::string> found;
  for (const Include& include : includes_of(src)) {
    const auto from = room_of(include.file);
    const auto to = room_of(include.target);
    const std::string at = include.file + ":" + std::to_string(include.line) + ": ";
    if (!from || !to) {
      found.push_back(at + include.target + " (outside the rooms)");
    } else if (!may_include(*from, *to)) {
      found.push_back(at + from->name + " includes " + include.target);
    }
  }
  std::ranges::sort(found);
  return found;
}

// Every loop among the subsystems of the tree under `src`, one line each: its rooms in include
// order back to the first, then one include for each step ("commands/backup -> commands/files ->
// commands/backup (commands/backup/restore.cpp:9: commands/files/worlds.h; …)"). Each loop is
// named once, from its least room; a pair of subsystems that reach each other is a loop of two.
std::vector<std::string> subsystem_loops(const fs::path& src) {
  std::map<std::string, std::map<std::string, Include>> edges;  // room → room it includes → first include
  for (const Include& include : includes_of(src)) {
    const auto from = room_of(include.file);
    const auto to = room_of(include.target);
    if (!from || !to || from->name == to->name || !from->neighbours_may_include || !to->neighbours_may_include) continue;
    edges[from->name].try_emplace(to->name, include);
  }
  std::vector<std::string> found;
  // Simple cycles by a walk from each room over rooms greater than it only, so each is met once.
  std::vector<std::string> path;
  std::set<std::string> on_path;
  auto walk = [&](auto& self, const std::string& start, const std::string& room) -> void {
    for (const auto& [next, include] : edges[room]) {
      if (next == start) {
        std::string line;
        std::string steps;
        for (std::size_t i = 0; i < path.size(); ++i) {
          const std::string& to = i + 1 < path.size() ? path[i + 1] : start;
          line += path[i] + " -> ";
          steps += (steps.empty() ? "" : "; ") + edges[path[i]].at(to).at();
        }
        found.push_back(line + start + " (" + steps + ")");
      } else if (next > start && !on_path.contains(next)) {
        path.push_back(next);
        on_path.insert(next);
        self(self, start, next);
        on_path.erase(next);
        path.pop_back();
      }
    }
  };
  std::vector<std::string> rooms;
  for (const auto& [room, targets] : edges) rooms.push_back(room);
  for (const std::string& start : rooms) {
    path = {start};
    on_path = {start};
    walk(walk, start, start);
  }
  std::ranges::sort(found);
  return found;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

TEST(IncludeLayers, EveryIncludeOfTheSourceReachesDown) {
  const fs::path src = fs::path(QUELLORIN_TEST_SOURCE_DIR).parent_path() / "src";
  ASSERT_TRUE(fs::is_directory(src / "commands" / "models")) << src;
  const auto found = upward_includes(src);
  EXPECT_TRUE(found.empty()) << "includes that reach up:\n" << joined(found);
}

TEST(IncludeLayers, NoSubsystemReachesItselfThroughOthers) {
  const fs::path src = fs::path(QUELLORIN_TEST_SOURCE_DIR).parent_path() / "src";
  ASSERT_TRUE(fs::is_directory(src / "commands" / "models")) << src;
  const auto found = subsystem_loops(src);
  EXPECT_TRUE(found.empty()) << "loops among the subsystems:\n" << joined(found);
}

TEST(IncludeLayers, TheRuleAsItReadsAPlantedTree) {
  struct Case {
    const char* label;
    const char* file;
    const char* include;
    bool refused;
  } cases[] = {
      {"a model reaching the runtime", "commands/models/app_state.h", "commands/server/status.h", true},
      {"storage reaching a subsystem", "commands/storage/server_folders.cpp", "commands/market/content_target.h", true},
      {"a model reaching storage", "commands/models/stored_file.cpp", "commands/storage/registry.h", true},
      {"platform reaching a model", "platform/process_linux.cpp", "commands/models/app_state.h", true},
      {"a subsystem reaching main", "commands/server/launch.cpp", "main/dispatch.h", true},
      {"json reaching yaml", "json/writer.cpp", "yaml/document.h", true},
      {"yaml reaching json", "yaml/document.cpp", "json/writer.h", true},
      {"common reaching json", "common/text.cpp", "json/writer.h", true},
      {"common reaching platform", "common/tasks.cpp", "platform/thread_name.h", true},
      {"an include outside the rooms", "commands/core/core_http.cpp", "core_http.h", true},
      {"json standing on common", "json/text_reader.cpp", "common/utf8.h", false},
      {"platform standing on common", "platform/net_linux.cpp", "common/error_text.h", false},
      {"a subsystem reaching its neighbour", "commands/online/online_players.cpp", "commands/files/map_plugin.h",
       false},
      {"a subsystem reaching storage", "commands/market/market_install.cpp", "commands/storage/registry.h", false},
      {"storage reaching a model", "commands/storage/registry.cpp", "commands/models/server_instance.h", false},
      {"a model reaching json", "commands/models/reply_records.h", "json/record.h", false},
      {"main reaching anything", "main/rows_online.cpp", "commands/online/online_players.h", false},
      {"a room reaching itself", "platform/gtk/desktop.cpp", "platform/gtk/tray.h", false},
  };
  const fs::path root = fs::path(::testing::TempDir()) / "include-layers";
  for (const auto& c : cases) {
    fs::remove_all(root);
    const fs::path file = root / c.file;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#pragma once\n\n#include <string>\n  #  include \"" << c.include << "\"  // planted\n";
    const auto found = upward_includes(root);
    EXPECT_EQ(found.size(), c.refused ? 1u : 0u) << c.label << "\n" << joined(found);
    if (c.refused && found.size() == 1) {
      EXPECT_TRUE(found.front().starts_with(std::string(c.file) + ":4: ")) << found.front();
    }
  }
  fs::remove_all(root);
}

TEST(IncludeLayers, TheLoopRuleAsItReadsAPlantedTree) {
  struct Planted {
    const char* file;
    const char* include;
  };
  struct Case {
    const char* label;
    std::vector<Planted> files;
    std::vector<std::string> loops;
  } cases[] = {
      {"two subsystems reaching each other",
       {{"commands/backup/restore.cpp", "commands/files/worlds.h"},
        {"commands/files/worlds.cpp", "commands/backup/backups.h"}},
       {"commands/backup -> commands/files -> commands/backup (commands/backup/restore.cpp:4: commands/files/worlds.h; "
        "commands/files/worlds.cpp:4: commands/backup/backups.h)"}},
      {"three subsystems in a ring",
       {{"commands/core/server_creation.cpp", "commands/mods/recommended_mods.h"},
        {"commands/mods/recommended_mods.cpp", "commands/market/modrinth_api.h"},
        {"commands/market/modrinth_api.cpp", "commands/core/core_http.h"}},
       {"commands/core -> commands/mods -> commands/market -> commands/core (commands/core/server_creation.cpp:4: "
        "commands/mods/recommended_mods.h; commands/mods/recommended_mods.cpp:4: commands/market/modrinth_api.h; "
        "commands/market/modrinth_api.cpp:4: commands/core/core_http.h)"}},
      {"subsystems reaching one another one way",
       {{"commands/online/online_players.cpp", "commands/files/map_plugin.h"},
        {"commands/online/map_state.cpp", "commands/server/console.h"},
        {"commands/files/map_plugin.cpp", "commands/server/port_check.h"},
        {"commands/server/launch.cpp", "commands/server/java.h"}},
       {}},
      {"a loop through storage or main is none of the subsystems'",
       {{"commands/files/worlds.cpp", "commands/storage/registry.h"},
        {"commands/storage/registry.cpp", "commands/files/worlds.h"},
        {"main/dispatch.cpp", "commands/server/launch.h"},
        {"commands/server/launch.cpp", "main/dispatch.h"}},
       {}},
  };
  const fs::path root = fs::path(::testing::TempDir()) / "include-loops";
  for (const auto& c : cases) {
    fs::remove_all(root);
    for (const Planted& planted : c.files) {
      const fs::path file = root / planted.file;
      fs::create_directories(file.parent_path());
      std::ofstream(file) << "#pragma once\n\n#include <string>\n#include \"" << planted.include << "\"  // planted\n";
    }
    EXPECT_EQ(subsystem_loops(root), c.loops) << c.label;
  }
  fs::remove_all(root);
}

}  // namespace
