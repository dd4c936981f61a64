// One road beneath a server folder: every step on a server's items is taken below the folder held
// open by the layer (platform::FolderHandle, through storage/beneath.h), where no link is followed
// and no FIFO is opened. So no source of the subsystems may reach a file by its path: no
// std::filesystem operation, no stdio or stream file, no path-based file function of the platform.
// Only the rooms below act by path, each for a reason of its own: the layer itself, what the data
// folder holds (the registry, the schedule store, settings, caches, journals) and files the user
// picked outside any server folder. Paths as values (joined, named, shown) are everyone's.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The rooms that act by path, relative to src/, with their reasons.
const std::map<std::string, std::string>& path_rooms() {
  static const std::map<std::string, std::string> rooms = {
      {"commands/storage/beneath.cpp", "the layer: it holds a server folder by the path the record names"},
      {"commands/storage/file_tree.cpp", "the layer's copies and removals below a held folder, and the data folder's own trees"},
      {"commands/storage/atomic_file.cpp", "the atomic replacement of the data folder's stores (and, below a held folder, of a server's files)"},
      {"commands/storage/file_faults.cpp", "the test seam's plan, a file the test names"},
      {"commands/storage/data_dir.cpp", "makes the data folder"},
      {"commands/storage/registry.cpp", "the registry in the data folder"},
      {"commands/storage/migration.cpp", "the data folder's registries of earlier versions"},
      {"commands/storage/storage_status.cpp", "the disk that holds the data folder"},
      {"commands/models/stored_file.cpp", "the readers of the data folder's records by path; a server's files come opened through the layer"},
      {"commands/app_update/updater.cpp", "the program's own files and its update in the data folder"},
      {"commands/server/java.cpp", "the Java installations of the system and of the data folder"},
      {"commands/scheduler/schedule_store.cpp", "the schedule store in the data folder"},
      {"commands/market/modrinth_service.cpp", "the cache of Modrinth's answers in the data folder"},
      {"commands/market/modrinth_api.cpp", "the freshness of that cache's entries"},
      {"commands/modpacks/modpack_downloads.cpp", "a pack's own download, kept in the data folder"},
      {"commands/core/jar_upload.cpp", "the uploads the page sends, in the data folder's uploads/"},
      {"commands/files/picked_world.cpp", "a world the user picks outside any server folder, to import"},
      {"commands/storage/jar_inspection.cpp", "a JAR the user picks outside any server folder (an external core, a plugin from the PC); a server's JAR is read as an opened file"},
      {"commands/storage/zip_reader.cpp", "the archive reader under that inspection, by path for the same picked JARs"},
  };
  return rooms;
}

// The code of a source without its comments and the contents of its string and character literals,
// so a text or a remark that names a call is not one; line breaks stay where they were.
std::string code_of(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  enum { code, line_comment, block_comment, string, character, raw } state = code;
  std::string raw_end;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (state) {
      case code:
        if (c == '/' && next == '/') state = line_comment, ++i;
        else if (c == '/' && next == '*') state = block_comment, ++i;
        else if (c == 'R' && next == '"' && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
          const std::size_t open = text.find('(', i + 2);
          if (open == std::string::npos) break;
          raw_end = ")" + text.substr(i + 2, open - i - 2) + "\"";
          out += "R\"\"";
          state = raw;
          i = open;
        } else if (c == '"') out += c, state = string;
        else if (c == '\'') out += c, state = character;
        else out += c;
        break;
      case line_comment:
        if (c == '\n') out += c, state = code;
        break;
      case block_comment:
        if (c == '\n') out += c;
        else if (c == '*' && next == '/') state = code, ++i;
        break;
      case string:
      case character:
        if (c == '\\') ++i;
        else if (c == (state == string ? '"' : '\'')) out += c, state = code;
        else if (c == '\n') out += c, state = code;
        break;
      case raw:
        if (text.compare(i, raw_end.size(), raw_end) == 0) i += raw_end.size() - 1, state = code;
        else if (c == '\n') out += c;
        break;
    }
  }
  return out;
}

// A call that reaches a file by its path, in one line of code; empty when there is none.
std::string path_step_in(const std::string& line) {
  static const std::regex filesystem(
      R"re((?:\bstd::filesystem|\bfs)::(exists|status|symlink_status|is_directory|is_regular_file|is_symlink|is_empty|)re"
      R"re(is_fifo|is_other|is_block_file|is_character_file|is_socket|create_directory|create_directories|create_symlink|)re"
      R"re(create_directory_symlink|create_hard_link|remove|remove_all|rename|copy|copy_file|copy_symlink|)re"
      R"re(directory_iterator|recursive_directory_iterator|directory_entry|file_size|last_write_time|permissions|)re"
      R"re(read_symlink|canonical|weakly_canonical|resize_file|space|equivalent|hard_link_count|current_path|)re"
      R"re(temp_directory_path)\b)re");
  static const std::regex stdio(
      R"re((?:\bstd::|(?:^|[^\w:>.])::|(?:^|[^\w:>.]))(fopen|freopen|fdopen|tmpfile|open|openat|creat|opendir|unlink|)re"
      R"re(rmdir|mkdir|truncate|remove|rename)\s*\(|\bstd::(ifstream|ofstream|fstream|FILE)\b)re");
  static const std::regex platform_paths(
      R"re(\bplatform::(append_file|write_file_synced|sync_folder|sync_file_system|copy_file_contents|try_lock_file|)re"
      R"re(file_identity|file_stamp|snapshot_file|volume_total_bytes|volume_available_bytes|ScratchFile::create)\b|)re"
      R"re(\bFolderHandle::(open|open_holding|info_at)\b)re");
  std::smatch match;
  for (const std::regex* rule : {&filesystem, &stdio, &platform_paths}) {
    if (std::regex_search(line, match, *rule)) {
      // The call as written: what the match took before it (a blank, a parenthesis) is not.
      std::string call = match.str(0);
      call.erase(0, call.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_:"));
      return call;
    }
  }
  return {};
}

// "file:line: call" for every path step of the sources under `src`/commands outside the rooms.
std::vector<std::string> second_roads(const fs::path& src) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(src / "commands")) {
    if (!entry.is_regular_file()) continue;
    const auto extension = entry.path().extension();
    if (extension != ".h" && extension != ".cpp") continue;
    const std::string file = entry.path().lexically_relative(src).generic_string();
    if (path_rooms().contains(file)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::istringstream code(code_of(text.str()));
    std::string line;
    for (int number = 1; std::getline(code, line); ++number) {
      if (std::string step = path_step_in(line); !step.empty()) {
        found.push_back(file + ":" + std::to_string(number) + ": " + step);
      }
    }
  }
  std::ranges::sort(found);
  return found;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += "  " + line + "\n";
  return out;
}

fs::path source_tree() { return fs::path(QUELLORIN_TEST_SOURCE_DIR).parent_path() / "src"; }

TEST(OneRoad, NoSubsystemReachesAServersItemsByPath) {
  const fs::path src = source_tree();
  ASSERT_TRUE(fs::is_directory(src / "commands" / "storage")) << src;
  const auto found = second_roads(src);
  EXPECT_TRUE(found.empty()) << "steps by path outside the layer and the data folder's rooms:\n" << joined(found);
  for (const auto& [room, reason] : path_rooms()) {
    EXPECT_TRUE(fs::is_regular_file(src / room)) << room << " is named as a room but is not there (" << reason << ")";
  }
}

TEST(OneRoad, TheRuleAsItReadsAPlantedTree) {
  struct Case {
    const char* label;
    const char* file;
    const char* code;
    const char* found;  // the call named; empty: none
  } cases[] = {
      {"a removal by path", "commands/plugins/plugin_files.cpp", "  fs::remove(folder / name, ec);", "fs::remove"},
      {"a listing by path", "commands/files/logs.cpp", "for (auto& e : std::filesystem::directory_iterator(logs)) {",
       "std::filesystem::directory_iterator"},
      {"a stdio open", "commands/server/console.cpp", "  File file(std::fopen(path.c_str(), \"rb\"));", "std::fopen("},
      {"a stream", "commands/files/players.cpp", "  std::ifstream in(path);", "std::ifstream"},
      {"a system call", "commands/files/players.cpp", "  int fd = ::open(path.c_str(), 0);", "::open("},
      {"a platform append by path", "commands/server/console.cpp", "  (void)platform::append_file(log, bytes);",
       "platform::append_file"},
      {"a folder held past the layer", "commands/backup/backups.cpp", "  auto folder = FolderHandle::open(server.path);",
       "FolderHandle::open"},
      {"a step in a header", "commands/core/streaming_sink.h", "  inline bool there() { return fs::exists(p); }",
       "fs::exists"},
      {"a room of the data folder", "commands/storage/registry.cpp", "  fs::rename(temporary, registry, ec);", ""},
      {"a step below the held folder", "commands/plugins/plugin_files.cpp", "  auto gone = held.remove(name);", ""},
      {"the layer's own open", "commands/files/logs.cpp", "  auto file = storage::open_managed_file(*server, name);", ""},
      {"paths as values", "commands/files/logs.cpp", "  const fs::path log = fs::path(server.path) / \"logs\";", ""},
      {"a remark", "commands/files/logs.cpp", "  // never fs::remove(path) here; /* nor std::fopen( */", ""},
      {"a text", "commands/files/logs.cpp", "  const char* kText = \"fs::remove(\"; auto raw = R\"x(::open()x\";", ""},
  };
  const fs::path root = fs::path(::testing::TempDir()) / "one-road";
  for (const auto& c : cases) {
    fs::remove_all(root);
    const fs::path file = root / c.file;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#include <string>\n\nvoid planted() {\n" << c.code << "\n}\n";
    const auto found = second_roads(root);
    if (*c.found == '\0') {
      EXPECT_TRUE(found.empty()) << c.label << "\n" << joined(found);
    } else {
      ASSERT_EQ(found.size(), 1u) << c.label << "\n" << joined(found);
      EXPECT_EQ(found.front(), std::string(c.file) + ":4: " + c.found) << c.label;
    }
  }
  fs::remove_all(root);
}

}  // namespace
