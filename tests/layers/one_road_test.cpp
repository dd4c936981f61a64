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
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

// A function of a room's header that reaches a file by its path (a "path helper"): a call to it is a
// step by path wherever it is written outside the rooms, but for the files named beside it, each
// with the reason its paths lie outside any server folder.
struct PathHelper {
  std::string name;  // as declared ("copy_picked_file", "ZipArchive::open_path")
  std::map<std::string, std::string> callers = {};
};

// A room that acts by path, relative to src/ (its .cpp; its header beside it), with its reason, the
// namespace its functions are declared in, its path helpers, and the functions of its header that
// take a path but reach no file by it (a text, a name, or the hold of a server folder by the path
// its record names: the road itself).
struct Room {
  std::string reason;
  std::string ns;
  std::vector<PathHelper> helpers;
  std::vector<std::string> not_steps = {};
};

const char* const kPickedJar = "a JAR the user picked on the PC";
const char* const kScheduleStore = "the schedule store in the data folder";
const char* const kPackDownload = "a pack's own download, kept in the data folder";
const char* const kPickedWorld = "the world the user picked to import";

const std::map<std::string, Room>& path_rooms() {
  static const std::map<std::string, Room> rooms = {
      {"commands/storage/beneath.cpp",
       {"the layer: it holds a server folder by the path the record names", "storage", {},
        {"step_error_text", "hold_folder", "hold_new_folder", "hold_folder_if_present", "real_folder"}}},
      {"commands/storage/file_tree.cpp",
       {"the layer's copies and removals below a held folder, and the data folder's own trees", "storage",
        {{"copy_file_replacing"},
         {"copy_picked_file", {{"commands/core/external_jar.cpp", kPickedJar}, {"commands/plugins/plugin_files.cpp", kPickedJar}}},
         {"rename_path", {{"commands/scheduler/schedule_engine.cpp", kScheduleStore}}},
         {"is_folder"},
         {"exists_not_following_links", {{"commands/scheduler/schedule_engine.cpp", kScheduleStore}}},
         {"dir_size"}},
        {"path_text", "path_is_within"}}},
      {"commands/storage/atomic_file.cpp",
       {"the atomic replacement of the data folder's stores (and, below a held folder, of a server's files)", "storage",
        {{"replace_store_atomically"}},
        {"temporary_copy_path", "previous_copy_path", "json_store_siblings", "named_siblings", "server_file_siblings"}}},
      {"commands/storage/file_faults.cpp", {"the test seam's plan, a file the test names", "storage", {}}},
      {"commands/storage/data_dir.cpp", {"makes the data folder", "storage", {}}},
      {"commands/storage/registry.cpp",
       {"the registry in the data folder", "storage", {{"write_servers_file"}, {"read_servers_file"}}}},
      {"commands/storage/migration.cpp",
       {"the data folder's registries of earlier versions", "storage", {{"migrate_server_index"}}}},
      {"commands/storage/storage_status.cpp", {"the disk that holds the data folder", "storage", {{"storage_status_of"}}}},
      {"commands/models/stored_file.cpp",
       {"the readers of the data folder's records by path; a server's files come opened through the layer", "stored_file",
        {{"read_bytes"}, {"write_text"}, {"read_managed_text"}},
        {"read_error_text"}}},
      {"commands/app_update/updater.cpp", {"the program's own files and its update in the data folder", "core", {}}},
      {"commands/server/java.cpp",
       {"the Java installations of the system and of the data folder", "server", {{"push_java_exe_if_present"}}}},
      {"commands/scheduler/schedule_store.cpp",
       {kScheduleStore, "scheduler",
        {{"load_schedule_store", {{"commands/scheduler/schedule_engine.cpp", kScheduleStore}}},
         {"save_schedule_store", {{"commands/scheduler/schedule_engine.cpp", kScheduleStore}}}}}},
      {"commands/market/modrinth_service.cpp", {"the cache of Modrinth's answers in the data folder", "market", {}}},
      {"commands/market/modrinth_api.cpp",
       {"the freshness of that cache's entries", "market", {{"is_fresh_cache_entry"}}}},
      {"commands/modpacks/modpack_downloads.cpp",
       {kPackDownload, "modpacks",
        {{"make_modpack_download_folder", {{"commands/modpacks/modpack_server.cpp", kPackDownload}}},
         {"remove_modpack_download", {{"commands/modpacks/modpack_server.cpp", kPackDownload}}}}}},
      {"commands/core/jar_upload.cpp",
       {"the uploads the page sends, in the data folder's uploads/", "core",
        {{"UploadedJarRelease", {{"commands/core/server_creation.cpp", "the upload the page sent for this creation"}}}}}},
      {"commands/files/picked_world.cpp",
       {"a world the user picks outside any server folder, to import", "files",
        {{"inspect_world_folder", {{"commands/files/worlds.cpp", kPickedWorld}}},
         {"sibling_dimension_folder", {{"commands/files/worlds.cpp", kPickedWorld}}},
         {"resolve_picked_world", {{"commands/files/worlds.cpp", kPickedWorld}}},
         {"hold_picked_world", {{"commands/files/worlds.cpp", kPickedWorld}}},
         {"picked_world_holds", {{"commands/files/worlds.cpp", kPickedWorld}}}}}},
      {"commands/storage/jar_inspection.cpp",
       {"a JAR the user picks outside any server folder (an external core, a plugin from the PC); a server's JAR is read as an opened file",
        "storage",
        {{"JarPrescan"},
         {"inspect_picked_jar", {{"commands/core/external_jar.cpp", kPickedJar}, {"commands/plugins/plugin_files.cpp", kPickedJar}}}}}},
      {"commands/storage/zip_reader.cpp",
       {"the archive reader under that inspection, by path for the same picked JARs", "storage",
        {{"ZipArchive::open_path", {{"commands/modpacks/modpack_index.cpp", kPackDownload}}},
         {"ZipArchive::declared_entry_count_at", {{"commands/modpacks/modpack_index.cpp", kPackDownload}}}}}},
  };
  return rooms;
}

// The room of a source: its .cpp or the header beside it.
const Room* room_of(const std::string& file) {
  const std::string stem = file.substr(0, file.rfind('.'));
  auto found = path_rooms().find(stem + ".cpp");
  return found == path_rooms().end() ? nullptr : &found->second;
}

// A quote inside a number is a digit separator (1'000, 0x7fff'ffff), not a character literal: the
// token it stands in begins with a digit.
bool digit_separator(const std::string& text, std::size_t quote) {
  std::size_t start = quote;
  while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '_' ||
                       text[start - 1] == '\'' || text[start - 1] == '.')) {
    --start;
  }
  return start < quote && std::isdigit(static_cast<unsigned char>(text[start])) && quote + 1 < text.size() &&
         std::isalnum(static_cast<unsigned char>(text[quote + 1]));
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
        else if (c == '\'' && digit_separator(text, i)) out += c;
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

// A call that reaches a file by its path, in one line of code; empty when there is none: a
// std::filesystem operation, a libc or POSIX function that takes a path, a stream or buffer of a
// file, or a path-based function of the platform.
std::string path_step_in(const std::string& line) {
  static const std::regex filesystem(
      R"re((?:\bstd::filesystem|\bfs)::(exists|status|symlink_status|is_directory|is_regular_file|is_symlink|is_empty|)re"
      R"re(is_fifo|is_other|is_block_file|is_character_file|is_socket|create_directory|create_directories|create_symlink|)re"
      R"re(create_directory_symlink|create_hard_link|remove|remove_all|rename|copy|copy_file|copy_symlink|)re"
      R"re(directory_iterator|recursive_directory_iterator|directory_entry|file_size|last_write_time|permissions|)re"
      R"re(read_symlink|canonical|weakly_canonical|relative|proximate|resize_file|space|equivalent|hard_link_count|)re"
      R"re(current_path|temp_directory_path)\b)re");
  // Called as a free function (not a member, not another namespace's), with `std::` or `::` or bare.
  static const std::regex libc(
      R"re((?:\bstd::|(?:^|[^\w:>.])::|(?:^|[^\w:>.]))(fopen|fopen64|freopen|fdopen|tmpfile|tmpnam|tempnam|)re"
      R"re(open|open64|openat|openat64|openat2|creat|creat64|opendir|scandir|nftw|ftw|glob|unlink|unlinkat|rmdir|)re"
      R"re(mkdir|mkdirat|truncate|truncate64|remove|rename|renameat|renameat2|stat|stat64|lstat|lstat64|fstatat|)re"
      R"re(fstatat64|statx|statfs|statvfs|access|faccessat|faccessat2|euidaccess|eaccess|chmod|fchmodat|lchmod|chown|)re"
      R"re(lchown|fchownat|link|linkat|symlink|symlinkat|readlink|readlinkat|realpath|canonicalize_file_name|utime|)re"
      R"re(utimes|lutimes|futimesat|utimensat|mkfifo|mkfifoat|mknod|mknodat|mkstemp|mkstemps|mkostemp|mkdtemp|chdir|)re"
      R"re(chroot|pathconf|setxattr|lsetxattr|getxattr|lgetxattr|listxattr|llistxattr|removexattr|lremovexattr|)re"
      R"re(name_to_handle_at|inotify_add_watch|mount|umount|umount2|dlopen|popen|system|posix_spawn|posix_spawnp|)re"
      R"re(execl|execlp|execle|execv|execvp|execvpe|execve|execveat|fexecve)\s*\()re");
  static const std::regex streams(
      R"re(\b(?:std::)?(?:basic_)?w?[io]?fstream\b|\b(?:std::)?(?:basic_)?w?filebuf\b|\bstd::FILE\b|\bFILE\s*\*)re");
  static const std::regex platform_paths(
      R"re(\bplatform::(append_file|write_file_synced|sync_folder|sync_file_system|copy_file_contents|try_lock_file|)re"
      R"re(file_identity|file_stamp|snapshot_file|volume_total_bytes|volume_available_bytes|ScratchFile::create)\b|)re"
      R"re(\bFolderHandle::(open|open_holding|info_at)\b)re");
  std::smatch match;
  for (const std::regex* rule : {&filesystem, &libc, &streams, &platform_paths}) {
    if (std::regex_search(line, match, *rule)) {
      // The call as written: what the match took before it (a blank, a parenthesis) is not.
      std::string call = match.str(0);
      call.erase(0, call.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_:"));
      return call;
    }
  }
  return {};
}

// The namespaces a source opens (`namespace storage {`, `namespace a::b {`), each part.
std::set<std::string> namespaces_in(const std::string& code) {
  static const std::regex opened(R"re(\bnamespace\s+([\w:]+)\s*\{)re");
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(code.begin(), code.end(), opened); it != std::sregex_iterator(); ++it) {
    std::string names = (*it)[1];
    for (std::size_t at = 0; at != std::string::npos;) {
      const std::size_t next = names.find("::", at);
      found.insert(names.substr(at, next == std::string::npos ? std::string::npos : next - at));
      at = next == std::string::npos ? next : next + 2;
    }
  }
  return found;
}

// A call of a room's path helper in one line of `file` (a source outside the rooms), with the
// namespaces the file opens: written with the helper's namespace, or bare inside it. Empty when
// there is none, or when `file` is one of the helper's named callers.
std::string helper_call_in(const std::string& line, const std::string& file, const std::set<std::string>& namespaces) {
  struct Rule {
    const std::string* room;
    const Room* rules;
    const PathHelper* helper;
    std::regex qualified, bare;
  };
  static const std::vector<Rule> all = [] {
    std::vector<Rule> out;
    for (const auto& [room, rules] : path_rooms()) {
      for (const PathHelper& helper : rules.helpers) {
        // Called, or (a class) constructed as a variable.
        const std::string call = helper.name + "(?:\\s+\\w+)?\\s*[({]";
        out.push_back({&room, &rules, &helper, std::regex("\\b" + rules.ns + "::" + call), std::regex("(?:^|[^\\w:>.])" + call)});
      }
    }
    return out;
  }();
  for (const Rule& rule : all) {
    if (line.find(rule.helper->name) == std::string::npos || rule.helper->callers.contains(file)) continue;
    std::smatch match;
    if (std::regex_search(line, match, rule.qualified) ||
        (namespaces.contains(rule.rules->ns) && std::regex_search(line, match, rule.bare))) {
      return rule.helper->name + " (" + *rule.room + ")";
    }
  }
  return {};
}

std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "file:line: call" for every path step of the sources under `src`/commands outside the rooms.
std::vector<std::string> second_roads(const fs::path& src) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(src / "commands")) {
    if (!entry.is_regular_file()) continue;
    const auto extension = entry.path().extension();
    if (extension != ".h" && extension != ".cpp") continue;
    const std::string file = entry.path().lexically_relative(src).generic_string();
    if (room_of(file) != nullptr) continue;
    const std::string code_text = code_of(text_of(entry.path()));
    const std::set<std::string> namespaces = namespaces_in(code_text);
    std::istringstream code(code_text);
    std::string line;
    for (int number = 1; std::getline(code, line); ++number) {
      std::string step = path_step_in(line);
      if (step.empty()) step = helper_call_in(line, file, namespaces);
      if (!step.empty()) found.push_back(file + ":" + std::to_string(number) + ": " + step);
    }
  }
  std::ranges::sort(found);
  return found;
}

// The functions the header `code` declares with a path among their parameters before any held
// folder or opened file: those that may reach a file by the path they are given.
std::set<std::string> path_taking_functions(const std::string& code) {
  static const std::regex path_type(R"re(\b(?:std::filesystem|fs)::path\b)re");
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(code.begin(), code.end(), path_type); it != std::sregex_iterator(); ++it) {
    // Back to the parenthesis that opens the parameter list the path stands in, if it does.
    int depth = 0;
    std::size_t at = static_cast<std::size_t>(it->position());
    std::optional<std::size_t> open;
    while (at > 0 && !open) {
      const char c = code[--at];
      if (c == ')') ++depth;
      else if (c == '(' && depth == 0) open = at;
      else if (c == '(') --depth;
      else if ((c == ';' || c == '{' || c == '}') && depth == 0) break;
    }
    if (!open) continue;
    // A function type inside a template's arguments (std::function<bool(const path&)>) declares none.
    std::size_t statement = code.find_last_of(";{}", *open);
    statement = statement == std::string::npos ? 0 : statement;
    const auto angles = [&](char c) { return std::count(code.begin() + static_cast<long>(statement), code.begin() + static_cast<long>(*open), c); };
    if (angles('<') > angles('>')) continue;
    const std::string before = code.substr(*open + 1, static_cast<std::size_t>(it->position()) - *open - 1);
    if (before.find("FolderHandle") != std::string::npos || before.find("OpenFile") != std::string::npos) continue;
    std::size_t end = *open;
    while (end > 0 && std::isspace(static_cast<unsigned char>(code[end - 1]))) --end;
    std::size_t begin = end;
    while (begin > 0 && (std::isalnum(static_cast<unsigned char>(code[begin - 1])) || code[begin - 1] == '_')) --begin;
    if (begin < end) found.insert(code.substr(begin, end - begin));
  }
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
  for (const auto& [room, rules] : path_rooms()) {
    EXPECT_TRUE(fs::is_regular_file(src / room)) << room << " is named as a room but is not there (" << rules.reason << ")";
  }
}

// Each room's header is read for the functions that take a path: every one is named beside the
// room, as a path helper or as one that reaches no file by it, so a new one cannot pass unseen.
TEST(OneRoad, EveryRoomNamesTheFunctionsOfItsHeaderThatTakeAPath) {
  const fs::path src = source_tree();
  for (const auto& [room, rules] : path_rooms()) {
    const fs::path header = src / (room.substr(0, room.size() - 4) + ".h");
    if (!fs::is_regular_file(header)) continue;
    std::set<std::string> named(rules.not_steps.begin(), rules.not_steps.end());
    for (const PathHelper& helper : rules.helpers) {
      named.insert(helper.name.substr(helper.name.rfind(':') == std::string::npos ? 0 : helper.name.rfind(':') + 1));
      for (const auto& [caller, reason] : helper.callers) {
        EXPECT_TRUE(fs::is_regular_file(src / caller)) << helper.name << ": " << caller << " is not there (" << reason << ")";
        EXPECT_FALSE(path_rooms().contains(caller)) << helper.name << ": " << caller << " is a room already";
      }
    }
    for (const std::string& function : path_taking_functions(code_of(text_of(header)))) {
      EXPECT_TRUE(named.contains(function)) << header.filename().string() << ": " << function
                                            << " takes a path and is named neither as a path helper nor as none";
    }
  }
}

// A tree of one planted source; the path steps the rule finds in it.
std::vector<std::string> found_in_planted(const std::string& file, const std::string& code) {
  // A folder of its own: the tests of this file run side by side, each planting its trees.
  const fs::path root = testing_support::make_temp_dir("quellorin-one-road-");
  fs::create_directories((root / file).parent_path());
  std::ofstream(root / file) << "#include <string>\n\nvoid planted() {\n" << code << "\n}\n";
  auto found = second_roads(root);
  fs::remove_all(root);
  return found;
}

void expect_found(const char* label, const std::string& file, const std::string& code, const std::string& call) {
  const auto found = found_in_planted(file, code);
  if (call.empty()) {
    EXPECT_TRUE(found.empty()) << label << "\n" << joined(found);
  } else {
    ASSERT_EQ(found.size(), 1u) << label << "\n" << joined(found);
    EXPECT_EQ(found.front(), file + ":4: " + call) << label;
  }
}

TEST(OneRoad, TheRuleAsItReadsAPlantedTree) {
  const struct {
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
      {"a stream of the basic kind", "commands/files/players.cpp", "  std::basic_ifstream<char> in(path);", "std::basic_ifstream"},
      {"a wide stream", "commands/files/players.cpp", "  std::wofstream out(path);", "std::wofstream"},
      {"a file buffer", "commands/files/players.cpp", "  std::filebuf buffer; buffer.open(path, std::ios::in);", "std::filebuf"},
      {"a C file", "commands/files/players.cpp", "  FILE* file = nullptr;", "FILE*"},
      {"a system call", "commands/files/players.cpp", "  int fd = ::open(path.c_str(), 0);", "::open("},
      {"a platform append by path", "commands/server/console.cpp", "  (void)platform::append_file(log, bytes);",
       "platform::append_file"},
      {"a folder held past the layer", "commands/backup/backups.cpp", "  auto folder = FolderHandle::open(server.path);",
       "FolderHandle::open"},
      {"a step in a header", "commands/core/streaming_sink.h", "  inline bool there() { return fs::exists(p); }",
       "fs::exists"},
      {"a step by a resolved path", "commands/files/logs.cpp", "  auto near = fs::relative(path, base);", "fs::relative"},
      {"a step after a digit separator", "commands/files/logs.cpp", "  const int n = 1'000; auto f = std::fopen(p, \"r\");",
       "std::fopen("},
      {"a step after a hexadecimal one", "commands/files/logs.cpp", "  auto m = 0xffff'ffffu; ::unlink(p);", "::unlink("},
      // A room's path helper called by server-folder code: a step by path as any other.
      {"a record read by path", "commands/files/logs.cpp", "  auto text = stored_file::read_managed_text(path);",
       "read_managed_text (commands/models/stored_file.cpp)"},
      {"a picked file's copy, outside its callers", "commands/files/logs.cpp",
       "  TRY(storage::copy_picked_file(log, folder, name));", "copy_picked_file (commands/storage/file_tree.cpp)"},
      {"a helper bare in its namespace", "commands/storage/server_port.cpp", "  namespace storage { bool b = is_folder(p); }",
       "is_folder (commands/storage/file_tree.cpp)"},
      {"a helper constructed", "commands/core/core_download.cpp", "  storage::JarPrescan prescan(path);",
       "JarPrescan (commands/storage/jar_inspection.cpp)"},
      {"a picked file's copy by its caller", "commands/plugins/plugin_files.cpp",
       "  TRY(storage::copy_picked_file(source, plugins, temporary));", ""},
      {"a name of the file's own", "commands/files/logs.cpp", "  namespace files { auto bytes = read_bytes(path); }", ""},
      {"a room of the data folder", "commands/storage/registry.cpp", "  fs::rename(temporary, registry, ec);", ""},
      {"a room's own header", "commands/storage/file_tree.h", "  inline bool there() { return fs::exists(p); }", ""},
      {"a step below the held folder", "commands/plugins/plugin_files.cpp", "  auto gone = held.remove(name);", ""},
      {"the layer's own open", "commands/files/logs.cpp", "  auto file = storage::open_managed_file(*server, name);", ""},
      {"the road's entrance", "commands/files/logs.cpp", "  auto held = storage::hold_folder(server.path);", ""},
      {"paths as values", "commands/files/logs.cpp", "  const fs::path log = fs::path(server.path) / \"logs\";", ""},
      {"a member of the same name", "commands/files/logs.cpp", "  auto line = reader.readlink(x); auto n = s.stat(y);", ""},
      {"a remark", "commands/files/logs.cpp", "  // never fs::remove(path) here; /* nor std::fopen( */", ""},
      {"a text", "commands/files/logs.cpp", "  const char* kText = \"fs::remove(\"; auto raw = R\"x(::open()x\";", ""},
      {"a character", "commands/files/logs.cpp", "  const char quote = '\\''; const char c = u8'x';", ""},
  };
  for (const auto& c : cases) expect_found(c.label, c.file, c.code, c.found);
}

// Every libc and POSIX call that takes a path, each called bare, with `::` and with `std::`.
TEST(OneRoad, EveryCallOfTheSystemThatTakesAPathIsAStep) {
  for (const char* call : {"stat", "lstat", "statx", "fstatat", "access", "faccessat", "chmod", "fchmodat", "chown", "lchown",
                           "link", "linkat", "symlink", "symlinkat", "readlink", "readlinkat", "realpath", "utime", "utimensat",
                           "mkfifo", "mknod", "mkdirat", "unlinkat", "renameat", "renameat2", "opendir", "scandir", "truncate",
                           "chdir", "statvfs", "mkstemp", "mkdtemp", "dlopen", "popen", "system", "posix_spawn", "execl",
                           "execlp", "execv", "execvp", "execve", "fexecve"}) {
    for (const std::string prefix : {"", "::", "std::"}) {
      const std::string written = prefix + call + "(";
      expect_found(call, "commands/files/logs.cpp", "  auto result = " + written + "path.c_str(), 0);", written);
    }
  }
}

// What a room's header declares that takes a path: a path before any held folder or opened file.
TEST(OneRoad, TheFunctionsOfAHeaderThatTakeAPath) {
  const std::string header = code_of(R"(
    std::expected<std::string, std::string> read_elsewhere(const std::filesystem::path& path);
    bool gone(std::string_view label,
              const fs::path& where);
    std::expected<void, std::string> copy_below(const platform::FolderHandle& base, const std::filesystem::path& from);
    std::expected<void, std::string> read_opened(platform::OpenFile& file, const std::filesystem::path& shown);
    std::expected<std::filesystem::path, std::string> data_folder();
    struct Sizes { std::function<std::uint64_t(const std::filesystem::path&)> total; };
    class Prescan { explicit Prescan(const std::filesystem::path& path); };
    // std::string named_in_a_remark(const std::filesystem::path& p);
  )");
  EXPECT_EQ(path_taking_functions(header), (std::set<std::string>{"read_elsewhere", "gone", "Prescan"}));
}

}  // namespace
