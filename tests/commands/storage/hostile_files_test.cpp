// The hostile-folder table of the server's own files that the console, players and worlds tabs
// read as they open: the logs and crash reports, the latest.log tail, the player lists and the map
// plugin's configuration. "logs" and "crash-reports" are no folders to follow, and no link, FIFO or
// device among these files is read.

#include "commands/storage/hostile_folder.h"

#include <deque>

namespace {

using namespace hostile;

constexpr std::uint64_t kRecordBound = std::uint64_t{16} << 20;

std::string too_large(const std::string& path) { return "안전 크기(16MB)를 초과하는 파일은 읽을 수 없습니다: " + path; }

// A folder of the server's that is a link to one outside holding a secret.
void link_folder(Site& site, const std::string& name) {
  write(site.outside / (name + "-elsewhere") / "latest.log", kSecret + "\n");
  fs::remove_all(site.folder / name);
  fs::create_symlink(site.outside / (name + "-elsewhere"), site.folder / name);
}

// The file at `relative` replaced by a link to `target`.
std::function<void(Site&)> linked_to(std::string relative, std::function<fs::path(const Site&)> target) {
  return [relative = std::move(relative), target = std::move(target)](Site& site) {
    fs::create_directories((site.folder / relative).parent_path());
    fs::remove(site.folder / relative);
    fs::create_symlink(target(site), site.folder / relative);
  };
}
fs::path token(const Site& site) { return site.outside / "token.yml"; }
fs::path zero(const Site&) { return "/dev/zero"; }

std::function<void(Site&)> fifo_at(std::string relative) {
  return [relative = std::move(relative)](Site& site) {
    fs::create_directories((site.folder / relative).parent_path());
    fs::remove(site.folder / relative);
    ASSERT_TRUE(make_special_file(SpecialFile::fifo, site.folder / relative));
  };
}

std::function<std::vector<std::string>(const Site&)> naming(std::function<std::string(const std::string&)> text,
                                                            std::string relative) {
  return [text = std::move(text), relative = std::move(relative)](const Site& site) {
    return std::vector<std::string>{text(path_of(site, relative))};
  };
}

void holds_no_secret(const Site& site) { EXPECT_FALSE(holds_anywhere(site.folder, kSecret)); }

nlohmann::json tail_args(const Site&) { return {{"maxLines", 100}}; }

std::vector<Row> rows() {
  std::vector<Row> table = {
      // ---- the console tab: the log list and the tail ----
      {"a linked logs folder, listed", [](Site& site) { link_folder(site, "logs"); }, "list_server_logs", nullptr,
       naming(link_refused, "logs"), {}, nullptr},
      {"a linked logs folder, its tail read", [](Site& site) { link_folder(site, "logs"); }, "read_latest_log_text",
       tail_args, naming(link_refused, "logs"), {}, nullptr},
      {"a linked crash-reports folder, listed", [](Site& site) { link_folder(site, "crash-reports"); },
       "list_server_logs", nullptr, naming(link_refused, "crash-reports"), {}, nullptr},
      {"latest.log as a FIFO", fifo_at("logs/latest.log"), "read_latest_log_text", tail_args,
       naming(special_refused, "logs/latest.log"), {}, nullptr},
      {"latest.log as a link to /dev/zero", linked_to("logs/latest.log", zero), "read_latest_log_text", tail_args,
       naming(link_refused, "logs/latest.log"), {}, nullptr},
      {"latest.log as a link to a login token", linked_to("logs/latest.log", token), "read_latest_log_text",
       tail_args, naming(link_refused, "logs/latest.log"), {}, nullptr},
      // A link or FIFO among the logs is no log of the server's: passed over, not read.
      {"a FIFO and a link among the logs, listed",
       [](Site& site) {
         fifo_at("logs/pipe.log")(site);
         linked_to("logs/key.log", token)(site);
       },
       "list_server_logs", nullptr, nullptr, {}, nullptr},

      // ---- the map plugin's configuration, which the worlds tab reads ----
      {"the map plugin's configuration as a link to a login token",
       [](Site& site) {
         write(site.folder / "plugins" / "QuellorinMap.jar", "map plugin");
         linked_to("plugins/QuellorinMap/config.yml", token)(site);
       },
       "read_dynmap_status", nullptr, naming(link_refused, "plugins/QuellorinMap/config.yml"), {}, nullptr},
      {"the map plugin's configuration as a FIFO",
       [](Site& site) {
         write(site.folder / "plugins" / "Dynmap.jar", "map plugin");
         fifo_at("plugins/dynmap/configuration.txt")(site);
       },
       "read_dynmap_status", nullptr, naming(special_refused, "plugins/dynmap/configuration.txt"), {}, nullptr},
      {"the map plugin's configuration folder as a link",
       [](Site& site) {
         write(site.folder / "plugins" / "QuellorinMap.jar", "map plugin");
         write(site.outside / "map-elsewhere" / "config.yml", "web-port: 9999\n");
         fs::create_symlink(site.outside / "map-elsewhere", site.folder / "plugins" / "QuellorinMap");
       },
       "read_dynmap_status", nullptr, naming(link_refused, "plugins/QuellorinMap"), {}, nullptr},

      // ---- the worlds tab's listing ----
      {"a linked world, listed", link_world, "list_worlds", nullptr, nullptr, {}, nullptr},
  };
  // ---- the players tab: each player list linked, a FIFO and past the bound ----
  static std::deque<std::string> labels;  // the rows' names, kept in place
  auto label = [](std::string text) { return labels.emplace_back(std::move(text)).c_str(); };
  for (const char* list : {"usercache.json", "ops.json", "whitelist.json", "banned-players.json"}) {
    const std::string name(list);
    table.push_back({label(name + " as a link to a login token"), linked_to(name, token), "list_player_overview",
                     nullptr, naming(link_refused, name), {}, holds_no_secret});
    table.push_back({label(name + " as a FIFO"), fifo_at(name), "list_player_overview", nullptr,
                     naming(special_refused, name), {}, nullptr});
    table.push_back({label(name + " past 16 MiB"), [name](Site& site) { sparse(site.folder / name, kRecordBound + 1); },
                     "list_player_overview", nullptr, naming(too_large, name), {}, nullptr});
  }
  return table;
}

HOSTILE_FOLDER_SUITE(HostileFilesTest);

TEST_P(HostileFilesTest, TheTabsReadNothingThroughALinkAndNoSpecialFile) {
  const std::vector<Row> table = rows();
  for (std::size_t n = 0; n < table.size(); ++n) run(table[n], n);
}

}  // namespace
