#include "support/fake_server.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "commands/storage/registry.h"
#include "commands/storage/zip_reader.h"
#include "support/run_program.h"
#include "support/zip_builder.h"

namespace testing_support {

namespace fs = std::filesystem;

fs::path fake_server_jar() { return QUELLORIN_FAKE_SERVER_JAR; }

// root_ is declared before local_app_data_, so the folder exists by the time the variable's value
// is built from it.
RuntimeHome::RuntimeHome()
    : root_(fs::canonical(make_temp_dir("quellorin-runtime-"))), local_app_data_("LOCALAPPDATA", (root_ / "home").string()) {
  fs::create_directories(root_ / "home");
  write_file(root_ / "home" / "Quellorin" / "servers" / ".migration-2.1.0-server-index-v2", "");
}

RuntimeHome::~RuntimeHome() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  // LOCALAPPDATA is restored only after this body, when the members are destroyed.
  fs::remove_all(root_, ec);
}

// The files are written before the record is stored, so a registered server already has its folder
// complete. The returned record is the one the registry gave back, not the local one. Options with
// jar_content but no jar_file put no JAR in the folder.
ServerInstance RuntimeHome::add_server(const std::string& id, const std::string& script, const ServerOptions& options) {
  fs::path folder = root_ / ("server-" + id);
  fs::create_directories(folder);
  if (options.jar_file && options.jar_content) {
    write_file(folder / *options.jar_file, *options.jar_content);
  } else if (options.jar_file) {
    fs::copy_file(fake_server_jar(), folder / *options.jar_file, fs::copy_options::overwrite_existing);
  }
  write_file(folder / "fake-server.script", script);
  if (options.runtime_json) write_file(folder / "runtime.json", *options.runtime_json);

  ServerInstance server;
  server.id = id;
  server.name = "Server " + id;
  server.path = folder.string();
  server.minecraftVersion = options.minecraft_version;
  server.core = options.core;
  server.coreDisplayName = "Paper";
  server.ramMb = options.ram_mb;
  server.port = 25565;
  server.status = "stopped";
  server.javaPath = options.java_path;
  server.createdAt = "2026-01-01T00:00:00+00:00";
  auto stored = storage::upsert_server(server);
  if (!stored) throw std::runtime_error("cannot register the test server: " + stored.error());
  return *stored;
}

// Rebuilds the fake server's archive entry by entry, then adds the settings file as one more entry
// at the top level. A failure to open or read the source JAR throws, so a test does not go on with
// a partial archive.
std::string fake_velocity_jar(std::string_view default_velocity_toml) {
  auto archive = storage::ZipArchive::open_path(fake_server_jar());
  if (!archive) throw std::runtime_error("cannot open the fake server's JAR: " + archive.error().text);
  ZipBuilder jar;
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    const auto entry = archive->entry(i).value();
    // A name ending in a slash is a folder entry: it has no data to read and is added as a folder.
    if (entry.name.ends_with('/')) {
      jar.folder(entry.name);
      continue;
    }
    std::string data;
    // The data comes in pieces, and the empty return value reports success for each one.
    auto read = archive->open_entry(i).value().read_all([&](std::string_view piece) -> std::expected<void, std::string> {
      data.append(piece);
      return {};
    });
    if (!read) throw std::runtime_error("cannot read the fake server's JAR: " + read.error());
    jar.file(entry.name, std::move(data));
  }
  return jar.file("default-velocity.toml", std::string(default_velocity_toml)).bytes();
}

std::string runtime_json() { return runtime_json(nlohmann::json::object()); }

std::string runtime_json(const nlohmann::json& overrides) {
  // ordered_json keeps insertion order, so an override of a listed key keeps its place and a new
  // key goes to the end. Overriding "port" with 25570 changes the third entry; adding "motd" puts
  // it after "preTouchMemory".
  nlohmann::ordered_json config = {{"javaPath", nullptr}, {"ramMb", 128},       {"port", 25565},
                                   {"encoding", "UTF-8"}, {"jarName", "server.jar"}, {"nogui", true},
                                   {"extraArgs", ""},     {"preTouchMemory", false}};
  for (const auto& [key, value] : overrides.items()) config[key] = nlohmann::ordered_json(value);
  return config.dump();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // One last check at the deadline catches a condition that became true during the final sleep.
    // With a limit of zero, `done` is still asked.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::optional<LaunchRecord> wait_for_launch(const fs::path& folder, std::chrono::milliseconds limit) {
  fs::path file = folder / "fake-server-launch.json";
  std::optional<LaunchRecord> record;
  wait_until(
      [&] {
        // With exceptions off, text that is empty or only half written parses to a discarded
        // value, so the next poll tries again.
        auto parsed = nlohmann::json::parse(read_file(file), nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) return false;
        // Once the text is a whole object, each of these fields must be there with its type: a
        // missing key reads as null and `get` throws out of the wait.
        record = LaunchRecord{parsed["jvmArgs"].get<std::vector<std::string>>(), parsed["command"].get<std::string>(),
                              parsed["args"].get<std::vector<std::string>>(), parsed["cwd"].get<std::string>(), parsed["pid"].get<int>(),
                              parsed["env"].get<std::map<std::string, std::string>>()};
        return true;
      },
      limit);
  return record;
}

std::vector<int> processes_in(const fs::path& folder) {
  std::vector<int> pids;
  std::error_code ec;
  // The cwd links in /proc hold resolved paths, so the folder is resolved too before they are
  // compared.
  fs::path wanted = fs::weakly_canonical(folder, ec);
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only the all-digit names in /proc are processes; "self" or "meminfo" is passed over.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end during the scan, or its link may not be readable. Its own error code lets
    // that process be skipped without ending the loop, which stops on `ec`.
    std::error_code link_ec;
    fs::path cwd = fs::read_symlink(it->path() / "cwd", link_ec);
    if (!link_ec && cwd == wanted) pids.push_back(std::stoi(name));
  }
  return pids;
}

std::vector<std::string> console_log_lines(const fs::path& folder) {
  std::string text = read_file(folder / "logs" / "quellorin-console.log");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    // A last line without a newline still counts, and a final newline adds no empty line:
    // "a\n\nb\n" gives "a", "" and "b".
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

namespace {

// Payloads are parsed only for events with the wanted name, so other events may carry any text. An
// event of the right server must have `field` as a string, or `get` throws.
std::vector<std::string> event_field(TestApp& app, std::string_view event, std::string_view id, const char* field) {
  std::vector<std::string> out;
  for (const auto& e : app.shell.events()) {
    if (e.name != event) continue;
    auto payload = nlohmann::json::parse(e.payload);
    if (payload["serverId"] == id) out.push_back(payload[field].get<std::string>());
  }
  return out;
}

}  // namespace

std::vector<std::string> server_log_lines(TestApp& app, std::string_view id) {
  return event_field(app, "server-log", id, "line");
}

std::vector<std::string> server_statuses(TestApp& app, std::string_view id, std::size_t count) {
  // The outcome of the wait is ignored: after 60 s the caller gets the statuses there are, perhaps
  // fewer than `count`. The events are read again below, so there may also be more.
  wait_until([&] { return event_field(app, "server-status", id, "status").size() >= count; }, 60s);
  return event_field(app, "server-status", id, "status");
}

}  // namespace testing_support
