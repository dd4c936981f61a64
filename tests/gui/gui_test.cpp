// The desktop program under Xvfb: its window, its page bridge, the content policy, the map frame's
// lack of access, web-site data across runs, the close request, and its failures at start.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include <filesystem>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "child.h"
#include "commands/models/schedule_records.h"
#include "commands/storage/jar_inspection.h"
#include "commands/storage/registry.h"
#include "common/rfc3339.h"
#include "json/record.h"
#include "support/core_services.h"
#include "support/fake_server.h"
#include "support/local_http.h"
#include "support/modrinth_services.h"
#include "support/plugin_host.h"
#include "support/run_program.h"
#include "support/update_feed.h"
#include "support/web_server.h"
#include "support/zip_builder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gui_support::Child;
using testing::HasSubstr;
using testing::Not;
using testing_support::make_temp_dir;
using testing_support::run_program;

namespace {

const std::string kProgram = std::string(QUELLORIN_BUILD_DIR) + "/quellorin";
const std::string kPages = std::string(QUELLORIN_TEST_SOURCE_DIR) + "/gui/pages";
const std::string kChooseFile = std::string(QUELLORIN_TEST_SOURCE_DIR) + "/gui/choose_file.sh";
const fs::path kArtifacts = fs::path(QUELLORIN_BUILD_DIR) / "test-artifacts";

// The map plugin's web map stands in here: a page on the loopback address that tries the bridge.
constexpr const char* kFramePage = R"(<!doctype html><meta charset="utf-8"><script>
const report = (what, detail) => console.log(`QTEST ${what} ${detail}`);
report('frame-bridge', typeof window.__QUELLORIN__);
try { report('frame-parent', typeof window.parent.__QUELLORIN__); } catch (e) { report('frame-parent', e.name); }
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quellorin;
if (!handler) report('frame-call', 'no-handler');
else handler.postMessage({ secret: 'guessed', kind: 'invoke', name: 'test_emit_event',
    args: JSON.stringify({ event: 'qtest-leak', payload: { from: 'frame' } }) })
  .then(() => report('frame-call', 'answered'), (e) => report('frame-call', 'refused ' + (e && e.message)));
</script>)";

// A page on the loopback address that posts to the app's upload route, with and without a
// guessed secret; the browser lets it send, but the route must refuse.
constexpr const char* kUploadFramePage = R"(<!doctype html><meta charset="utf-8"><script>
const report = (what, detail) => console.log(`QTEST ${what} ${detail}`);
const attempt = (what, headers) => fetch('quellorin://app/upload', { method: 'POST', headers, body: 'abc' })
  .then((r) => r.text().then((t) => report(what, `answered ${r.status} ${t}`)), (e) => report(what, `failed ${e}`));
attempt('frame-upload', { 'X-Quellorin-Upload-Size': '3' })
  .then(() => attempt('frame-upload-secret', { 'X-Quellorin-Upload-Size': '3', 'X-Quellorin-Secret': 'guessed' }));
</script>)";

// A loopback page that asks the app's route for a chosen file's copy with what it knows of the file
// and a guessed secret, and tells the app's page what it got.
constexpr const char* kChosenFramePage = R"(<!doctype html><meta charset="utf-8"><script>
const q = new URLSearchParams(location.search);
fetch('quellorin://app/upload/chosen', { method: 'POST', headers: { 'X-Quellorin-Secret': 'guessed',
    'X-Quellorin-Upload-Size': q.get('size'), 'X-Quellorin-Upload-Name': encodeURIComponent(q.get('name')),
    'X-Quellorin-Upload-Modified': q.get('modified') } })
  .then((r) => r.text().then((t) => parent.postMessage(`answered ${r.status} ${t}`, '*')),
        (e) => parent.postMessage(`failed ${e}`, '*'));
</script>)";

// A data home and a copy of the test page with its settings.
struct AppRun {
  std::string home = make_temp_dir("quellorin-gui");
  std::string page = home + "/page";

  explicit AppRun(const std::string& config) {
    fs::copy(kPages + "/bridge", page, fs::copy_options::recursive);
    std::ofstream(page + "/config.js") << "window.QTEST = " << config << ";\n";
  }
  ~AppRun() {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  std::map<std::string, std::string> env(bool test_page = true) const {
    std::map<std::string, std::string> e{{"LOCALAPPDATA", home}, {"QUELLORIN_TEST_COMMANDS", "1"},
                                         {"QUELLORIN_TEST_TRACE", "1"},
                                         {"NO_AT_BRIDGE", "1"}};
    if (test_page) e["QUELLORIN_TEST_PAGE"] = page;
    return e;
  }
};

std::string x_tool(const std::vector<std::string>& argv) { return run_program(argv).out; }

// The window titled exactly "Quellorin", waited for. A search can end empty when another window
// goes away while it walks the tree (X's BadWindow), so it is asked again: an empty id would make
// the tools that take one wait for a click instead.
std::string main_window_id() {
  std::string id;
  testing_support::wait_until([&] {
    id = std::regex_replace(x_tool({"/usr/bin/xdotool", "search", "--sync", "--name", "^Quellorin$"}),
                            std::regex("\\s+.*"), "");
    return !id.empty();
  }, std::chrono::seconds(120));
  EXPECT_FALSE(id.empty()) << "no window titled Quellorin";
  return id;
}

void screenshot(const std::string& window, const std::string& name) {
  fs::create_directories(kArtifacts);
  run_program({"/usr/bin/import", "-window", window, (kArtifacts / name).string()});
}

// A child process of `parent` by its short name (as /proc shows it).
std::optional<pid_t> child_named(pid_t parent, const std::string& name) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && stat.substr(open + 1, close - open - 1) == name) return std::stoi(pid);
  }
  return std::nullopt;
}

std::string line_of(Child& app, const std::string& what) {
  auto line = app.wait_for_line("QTEST " + what + " ");
  return line ? line->substr(line->find("QTEST " + what + " ") + what.size() + 7) : "<no line>";
}

// How often `text` stands in `all`.
std::size_t times_in(const std::string& all, const std::string& text) {
  std::size_t n = 0;
  for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

// A JAR whose stored entry of `padding` bytes (from `seed`) keeps its size in the archive.
std::string padded_jar(std::size_t padding, unsigned seed) {
  std::string bytes(padding, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(((i + seed) * 2654435761u) >> 13);
  return testing_support::ZipBuilder()
      .file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n")
      .file("padding.bin", bytes, testing_support::ZipMethod::stored)
      .bytes();
}

// Answers the window's file chooser as a user does: a click on the page's button at `at` ("X Y"),
// then the file's path typed into the dialog (tests/gui/choose_file.sh, whose settings the program
// must run with).
void choose_in_the_dialog(const std::string& at, const fs::path& file) {
  std::istringstream place(at);
  std::string x, y;
  place >> x >> y;
  auto chosen = run_program({"/bin/sh", kChooseFile, x, y, file.string()});
  EXPECT_EQ(chosen.exit_code, 0) << chosen.err;
}

// A schedule store in the data home: one active restart at 2030-05-14T18:30Z and one switched off.
void write_schedules(const std::string& home) {
  ScheduleStore store;
  for (bool enabled : {true, false}) {
    ScheduleEntry entry;
    entry.id = enabled ? "active" : "off";
    entry.serverId = "srv";
    entry.action = ScheduleAction::Restart;
    entry.enabled = enabled;
    entry.nextRunAtUtc = *common::rfc3339::parse("2030-05-14T18:30:00Z");
    store.schedules.push_back(entry);
  }
  fs::create_directories(fs::path(home) / "Quellorin");
  testing_support::write_file(fs::path(home) / "Quellorin" / "schedules.json", json::to_pretty(store));
}

bool has_dbus_session() { return run_program({"/bin/sh", "-c", "command -v dbus-run-session"}).exit_code == 0; }

// A session bus of the test's own, on which several programs meet.
class SessionBus {
 public:
  SessionBus() : daemon_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}) {
    if (auto line = daemon_.wait_for_line("unix:")) address_ = *line;
  }
  const std::string& address() const { return address_; }

 private:
  Child daemon_;
  std::string address_;
};

// An address where no bus listens: the program runs without a session bus.
std::string no_bus(const AppRun& run) { return "unix:path=" + run.home + "/no-bus"; }

bool main_window_shown() {
  return !x_tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Quellorin$"}).empty();
}

// One active schedule, and a watcher that clicks the tray's exit item once told to.
std::map<std::string, std::string> tray_env(const AppRun& run) {
  write_schedules(run.home);
  auto env = run.env();
  env["SNI_CLICK_AFTER_FILE"] = run.home + "/click";
  return env;
}

// The exit item clicked: the page is asked, confirms, and the program ends with 0.
void exit_through_the_tray(Child& watcher, const AppRun& run) {
  std::ofstream(run.home + "/click").put('\n');
  EXPECT_THAT(line_of(watcher, "exit-asked"), HasSubstr(R"("activeScheduleCount":1,)")) << watcher.output();
  EXPECT_EQ(watcher.wait_exit(60s), 0) << watcher.output();
}

std::string refusal_of(const AppRun& run) {
  return "Quellorin이 이미 실행 중입니다. 같은 데이터 폴더(" + run.home +
         "/Quellorin)에서는 Quellorin을 하나만 실행할 수 있습니다.\n";
}

}  // namespace

TEST(DesktopWindow, OpensAtItsSizeWithItsMinimumAndTitle) {
  AppRun run("{}");
  Child app({kProgram}, run.env());
  ASSERT_TRUE(app.wait_for_line("QTEST done")) << app.output();
  std::string window = main_window_id();
  ASSERT_FALSE(window.empty());
  std::string info = x_tool({"/usr/bin/xwininfo", "-id", window});
  EXPECT_THAT(info, HasSubstr("Width: 1280"));
  EXPECT_THAT(info, HasSubstr("Height: 820"));
  std::string hints = x_tool({"/usr/bin/xprop", "-id", window, "WM_NORMAL_HINTS", "WM_NAME"});
  EXPECT_THAT(hints, HasSubstr("program specified minimum size: 1024 by 650"));
  EXPECT_THAT(hints, HasSubstr("WM_NAME(STRING) = \"Quellorin\""));
  EXPECT_THAT(hints, testing::Not(HasSubstr("maximum size")));
  // The page has reported; its first paint follows shortly, and only the picture waits for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  screenshot(window, "shell-test-page.png");
}

TEST(PageBridge, CommandsEventsAndRefusals) {
  AppRun run("{}");
  Child app({kProgram}, run.env());
  ASSERT_TRUE(app.wait_for_line("QTEST done")) << app.output();
  EXPECT_EQ(line_of(app, "bridge"), "object");
  EXPECT_EQ(line_of(app, "version"), QUELLORIN_VERSION);
  EXPECT_EQ(line_of(app, "reply"), "true");
  EXPECT_EQ(line_of(app, "event"), R"({"n":1,"text":"한글 이벤트"})");
  EXPECT_EQ(line_of(app, "task-reply"), "true");
  EXPECT_EQ(line_of(app, "unknown-command"), "rejected command qtest_no_such_command not found");
  EXPECT_EQ(line_of(app, "long-arguments"), "read whole");
  EXPECT_EQ(line_of(app, "long-refusal"),
            "rejected invalid args `bytes` for command `test_arg_kinds`: invalid value: integer `256`, expected u8");
  // The shipped build's feed is out of reach here.
  EXPECT_THAT(line_of(app, "updater"), HasSubstr("rejected failed to connect to the update server"));
}

TEST(PageBridge, ContentPolicyBlocksForeignHostsAndAllowsInlineStyle) {
  AppRun run("{}");
  Child app({kProgram}, run.env());
  ASSERT_TRUE(app.wait_for_line("QTEST done")) << app.output();
  EXPECT_EQ(line_of(app, "inline-style"), "rgb(1, 2, 3)");
  ASSERT_TRUE(app.wait_for_line("QTEST fetch failed"));
  auto all = app.output();
  EXPECT_THAT(all, HasSubstr("QTEST csp-blocked img-src"));
  EXPECT_THAT(all, HasSubstr("QTEST csp-blocked connect-src"));
}

TEST(PageBridge, LoopbackFrameCannotInvoke) {
  testing_support::LocalHttpServer frame([](const testing_support::HttpRequest&) {
    return testing_support::http_reply(200, kFramePage, "text/html; charset=utf-8");
  });
  AppRun run(fmt::format("{{framePort: {}}}", frame.port()));
  Child app({kProgram}, run.env());
  ASSERT_TRUE(app.wait_for_line("QTEST done")) << app.output();
  // The frame loads (the map's place), but has no bridge, cannot reach the top's, and its call
  // of the message handler is refused without running the command.
  EXPECT_EQ(line_of(app, "frame-bridge"), "undefined");
  EXPECT_EQ(line_of(app, "frame-parent"), "SecurityError");
  EXPECT_EQ(line_of(app, "frame-call"), "refused Quellorin: this frame may not call the program");
  ASSERT_TRUE(app.wait_for_line("refused a page call"));
  EXPECT_THAT(app.output(), testing::Not(HasSubstr("QTEST leak")));
}

TEST(PageBridge, UploadsComeFromTheAppsPageOnlyAndLeaveNoFile) {
  testing_support::LocalHttpServer frame([](const testing_support::HttpRequest&) {
    return testing_support::http_reply(200, kUploadFramePage, "text/html; charset=utf-8");
  });
  AppRun run(fmt::format("{{upload: true, framePort: {}}}", frame.port()));
  // Three pieces and a bit.
  const std::string jar = padded_jar(3 * 1024 * 1024 + 17, 0);
  testing_support::write_file(fs::path(run.page) / "upload.jar", jar);
  Child app({kProgram}, run.env());
  ASSERT_TRUE(app.wait_for_line("QTEST done")) << app.output();
  const fs::path uploads = fs::path(run.home) / "Quellorin" / "uploads";

  const std::string path = line_of(app, "upload-path");
  EXPECT_EQ(fs::path(path).parent_path(), uploads);
  EXPECT_EQ(line_of(app, "upload-messages-seen"), "0");
  const std::string created = line_of(app, "upload-created");
  EXPECT_TRUE(testing_support::read_file(fs::path(created) / "server.jar") == jar);
  EXPECT_EQ(line_of(app, "upload-oversized"), "rejected JAR 압축 해제 크기가 안전 한도를 초과합니다.");
  EXPECT_EQ(line_of(app, "upload-overlong"), "rejected JAR 압축 해제 크기가 안전 한도를 초과합니다.");

  // The other origin's posts never start an upload.
  EXPECT_THAT(line_of(app, "frame-upload"), HasSubstr("failed"));
  EXPECT_THAT(line_of(app, "frame-upload-secret"), HasSubstr("failed"));
  const std::string all = app.output();
  auto count = [&](const std::string& text) { return times_in(all, text); };
  EXPECT_EQ(count("refused an upload from outside the app document"), 2u) << all;
  // The page's own: the JAR's start and end, and the overlong body's start (the oversized one
  // never began).
  EXPECT_EQ(count("quellorin-shell: upload "), 3u) << all;
  EXPECT_TRUE(fs::is_empty(uploads)) << "the taken, the refused and the dropped uploads are gone";
}

// A JAR chosen in the window's file chooser is copied by the program from where it lies; a File the
// page made with its name, and the chosen file once changed on disk, come in pieces (and arrive
// whole where the engine still reads them); a chosen file over the JAR limit is refused with the
// limit's text; another origin gets nothing; no upload's file is left.
TEST(PageBridge, AFileChosenInTheWindowIsCopiedFromWhereItLies) {
  testing_support::LocalHttpServer frame([](const testing_support::HttpRequest&) {
    return testing_support::http_reply(200, kChosenFramePage, "text/html; charset=utf-8");
  });
  AppRun run(fmt::format("{{chosen: {{framePort: {}}}, closeWhenDone: true}}", frame.port()));
  const fs::path folder = fs::path(run.home) / "chosen";
  fs::create_directories(folder);
  const fs::path chosen = folder / "chosen.jar";
  const std::string jar = padded_jar(5 * 1024 * 1024 + 3, 1);
  testing_support::write_file(chosen, jar);
  // On a whole second, which is all of the time a File shows the page here.
  const auto chosen_at = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(chosen)) - 10s;
  fs::last_write_time(chosen, chosen_at);
  const std::string made = padded_jar(2 * 1024 * 1024 + 9, 2);
  testing_support::write_file(fs::path(run.page) / "upload.jar", made);
  // Sparse: only its size is ever asked.
  const fs::path huge = folder / "huge.jar";
  std::ofstream(huge).put('\0');
  fs::resize_file(huge, storage::kJarSizeLimit + 1);
  auto env = run.env();
  env["GSETTINGS_BACKEND"] = "keyfile";
  env["XDG_CONFIG_HOME"] = run.home + "/config";
  ASSERT_EQ(run_program({"/bin/sh", kChooseFile, "settings", env["XDG_CONFIG_HOME"]}).exit_code, 0);
  Child app({kProgram}, env);
  const fs::path uploads = fs::path(run.home) / "Quellorin" / "uploads";
  auto server_jar = [&](const std::string& what) {
    const std::string line = line_of(app, what);
    EXPECT_THAT(line, testing::StartsWith("created ")) << app.output();
    return line.starts_with("created ") ? testing_support::read_file(fs::path(line.substr(8)) / "server.jar") : "";
  };

  choose_in_the_dialog(line_of(app, "choose-chosen"), chosen);
  EXPECT_EQ(line_of(app, "chosen-file"), fmt::format("chosen.jar {}", jar.size()));
  const std::string copied = line_of(app, "chosen-upload-path");
  EXPECT_EQ(fs::path(copied).parent_path(), uploads);
  EXPECT_TRUE(server_jar("chosen-upload") == jar);
  EXPECT_FALSE(fs::exists(copied)) << "the creation took the upload's file";
  EXPECT_THAT(line_of(app, "chosen-frame"), HasSubstr("failed"));

  EXPECT_EQ(fs::path(line_of(app, "made-upload-path")).parent_path(), uploads);
  EXPECT_TRUE(server_jar("made-upload") == made);

  // Other bytes of the same size, written within the same second: the page's File still looks
  // like the chosen one, the program sees that it is not.
  ASSERT_EQ(line_of(app, "waiting"), "changed");
  const std::string changed = padded_jar(5 * 1024 * 1024 + 3, 3);
  ASSERT_EQ(changed.size(), jar.size());
  testing_support::write_file(chosen, changed);
  fs::last_write_time(chosen, chosen_at + 500ms);
  testing_support::write_file(fs::path(run.page) / "go-changed", "");
  EXPECT_EQ(fs::path(line_of(app, "changed-upload-path")).parent_path(), uploads);
  EXPECT_TRUE(server_jar("changed-upload") == changed) << "the pieces bring what the file holds now";
  // And again seconds later: the File shows the new time, and the engine no longer reads a file
  // changed since it was chosen (as before the program copied chosen files).
  testing_support::write_file(chosen, padded_jar(5 * 1024 * 1024 + 3, 4));
  fs::last_write_time(chosen, chosen_at + 3s);
  testing_support::write_file(fs::path(run.page) / "go-rewritten", "");
  EXPECT_THAT(line_of(app, "rewritten-upload"), testing::StartsWith("rejected "));

  choose_in_the_dialog(line_of(app, "choose-huge"), huge);
  EXPECT_EQ(line_of(app, "huge-file"), fmt::format("huge.jar {}", storage::kJarSizeLimit + 1));
  EXPECT_EQ(line_of(app, "huge-upload"), "rejected JAR 압축 해제 크기가 안전 한도를 초과합니다.");

  EXPECT_EQ(app.wait_exit(), 0) << app.output();
  const std::string all = app.output();
  auto count = [&](const std::string& text) { return times_in(all, text); };
  // Copied: the file as chosen only. In pieces (start and end): the page's own File and the file
  // changed within the second; the one changed later only started. The huge one was refused by
  // its size before anything was written.
  EXPECT_EQ(count("quellorin-shell: copied the chosen file chosen.jar into an upload"), 1u) << all;
  EXPECT_EQ(count("quellorin-shell: the chosen file chosen.jar has changed since it was chosen"), 1u) << all;
  EXPECT_EQ(count("quellorin-shell: the chosen file huge.jar refused: JAR 압축 해제 크기가 안전 한도를 초과합니다."), 1u) << all;
  EXPECT_EQ(count("quellorin-shell: upload "), 5u) << all;
  EXPECT_EQ(count("refused an upload from outside the app document"), 1u) << all;
  EXPECT_TRUE(fs::is_empty(uploads)) << "no upload's file is left";
}

TEST(PageBridge, LocalStorageAndIndexedDbSurviveARestart) {
  // The first run ends as a user ends it, by closing the window.
  AppRun run("{stamp: 'first-run', closeWhenDone: true}");
  {
    Child app({kProgram}, run.env());
    ASSERT_TRUE(app.wait_for_line("QTEST done")) << app.output();
    EXPECT_EQ(line_of(app, "local-storage"), "none");
    EXPECT_EQ(line_of(app, "indexed-db"), "none");
    EXPECT_EQ(line_of(app, "stored"), "first-run");
    EXPECT_EQ(app.wait_exit(), 0);
  }
  std::ofstream(run.page + "/config.js") << "window.QTEST = {};\n";
  Child again({kProgram}, run.env());
  ASSERT_TRUE(again.wait_for_line("QTEST done")) << again.output();
  EXPECT_EQ(line_of(again, "local-storage"), "first-run");
  EXPECT_EQ(line_of(again, "indexed-db"), "first-run");
  EXPECT_TRUE(fs::is_directory(fs::path(run.home) / "Quellorin" / "webview" / "data"));
}

TEST(PageBridge, LinksOpenOutsideAndTheDocumentNeverLeavesTheApp) {
  AppRun run("{navigate: true}");
  auto env = run.env();
  env["QUELLORIN_TEST_OPENER"] = "record";
  Child app({kProgram}, env);
  ASSERT_TRUE(app.wait_for_line("QTEST done")) << app.output();
  EXPECT_EQ(line_of(app, "still-at"), "quellorin://app/index.html");
  run_program({"/usr/bin/xdotool", "mousemove", "--window", main_window_id(), "40", "40", "click", "1"});
  ASSERT_TRUE(app.wait_for_line("QTEST popup-clicked")) << app.output();
  ASSERT_TRUE(app.wait_for_line("quellorin-shell: open https://discord")) << app.output();
  auto all = app.output();
  EXPECT_THAT(all, HasSubstr("quellorin-shell: open https://modrinth.example.invalid/project/qtest\n"));
  EXPECT_THAT(all, HasSubstr("quellorin-shell: open https://discord.example.invalid/invite\n"));
  EXPECT_THAT(all, testing::Not(HasSubstr("open https://elsewhere.example.invalid/")));
  EXPECT_THAT(all, HasSubstr("blocked a navigation to https://elsewhere.example.invalid/"));
}

TEST(PageBridge, WindowCloseRunsTheCloseRequestAndEndsTheProgram) {
  AppRun run("{close: true}");
  Child app({kProgram}, run.env());
  // The page's listener holds the first close back and lets the second one through.
  EXPECT_EQ(line_of(app, "close-held"), "1");
  EXPECT_EQ(line_of(app, "close-allowed"), "2");
  EXPECT_EQ(app.wait_exit(), 0) << app.output();
}

TEST(PageBridge, ClosingTheWindowStopsTheServersItStarted) {
  testing_support::RuntimeHome home;
  auto server = home.add_server("gui", "done\non-stop ignore\non-eof ignore\n");
  AppRun run("{startServer: 'gui', closeWhenDone: true}");
  auto env = run.env();
  env["LOCALAPPDATA"] = (home.root() / "home").string();
  Child app({kProgram}, env);
  ASSERT_TRUE(app.wait_for_line("QTEST server-started running")) << app.output();
  ASSERT_TRUE(testing_support::wait_for_launch(server.path))
      << app.output() << testing_support::read_file(fs::path(server.path) / "logs" / "quellorin-console.log");
  EXPECT_EQ(app.wait_exit(), 0) << app.output();
  // The server ignores "stop" and the end of its input: only the program's own stop ends it. A killed
  // JVM can stay listed for a moment while the kernel tears its threads down on a loaded machine.
  EXPECT_TRUE(testing_support::wait_until([&] { return testing_support::processes_in(server.path).empty(); }));
}

// A backup held inside the program (at the file layer's first step) leaves the window answering
// the page's other calls and painting; let go, it completes.
TEST(PageBridge, AHeldBackupLeavesTheWindowAnsweringAndPainting) {
  testing_support::RuntimeHome home;
  auto server = home.add_server("held", "done\n");
  testing_support::write_file(fs::path(server.path) / "world" / "level.dat", "level");
  AppRun run("{heldBackup: 'held', closeWhenDone: true}");
  const fs::path latch = fs::path(run.home) / "latch";
  fs::create_directories(latch);
  ASSERT_EQ(::mkfifo((latch / "reached").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((latch / "release").c_str(), 0600), 0);
  auto env = run.env();
  env["LOCALAPPDATA"] = (home.root() / "home").string();
  env["QUELLORIN_TEST_STEP_LATCH"] = latch.string();
  Child app({kProgram}, env);

  auto reached = std::async(std::launch::async, [&] {
    std::ifstream in(latch / "reached");
    std::string line;
    std::getline(in, line);
    return line;
  });
  if (reached.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
    std::ofstream(latch / "reached") << "never" << std::endl;
  }
  ASSERT_EQ(reached.get(), "held") << app.output();
  // Renamed while the backup is held: a list that shows the new name was answered meanwhile, and
  // its tick line comes after a painted frame.
  auto servers = storage::load_servers();
  ASSERT_TRUE(servers);
  for (auto& s : *servers) s.name = "renamed-while-held";
  ASSERT_TRUE(storage::save_servers(*servers));
  auto answered = app.wait_for_line("renamed-while-held");
  std::ofstream(latch / "release") << "go" << std::endl;
  EXPECT_TRUE(answered) << app.output();
  EXPECT_EQ(line_of(app, "held-backup"), "done world");
  EXPECT_EQ(app.wait_exit(), 0) << app.output();
}

TEST(PageBridge, NoServerOutlivesAKilledOrSignalledProgram) {
  // A killed program leaves its server to its own shutdown path; SIGTERM takes the exit path,
  // which sends "stop" first. The server keeps running at the end of its input, as a real one does.
  for (int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    testing_support::RuntimeHome home;
    auto server = home.add_server("gui", "hook exit.mark\non-eof ignore\ndone\n");
    AppRun run("{startServer: 'gui'}");
    auto env = run.env();
    env["LOCALAPPDATA"] = (home.root() / "home").string();
    Child app({kProgram}, env);
    ASSERT_TRUE(app.wait_for_line("QTEST server-started running")) << app.output();
    ASSERT_TRUE(testing_support::wait_until([&] {
      auto log = testing_support::console_log_lines(server.path);
      return std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.find("Done (1.0s)!") != std::string::npos; });
    })) << app.output();
    ASSERT_EQ(kill(app.pid(), sig), 0);
    EXPECT_EQ(app.wait_exit(), sig == SIGKILL ? 128 + SIGKILL : 0) << app.output();
    EXPECT_TRUE(testing_support::wait_until([&] { return testing_support::processes_in(server.path).empty(); }));
    std::string input = testing_support::read_file(fs::path(server.path) / "fake-server-input.log");
    EXPECT_EQ(input, sig == SIGKILL ? "" : "stop\n");
    EXPECT_EQ(testing_support::read_file(fs::path(server.path) / "exit.mark"), sig == SIGKILL ? "signal" : "stop");
  }
}

TEST(PageBridge, APageWhoseProcessDiesIsLoadedAgain) {
  AppRun run("{}");
  Child app({kProgram}, run.env());
  ASSERT_TRUE(app.wait_for_line("QTEST done")) << app.output();
  auto web = child_named(app.pid(), "WebKitWebProces");
  ASSERT_TRUE(web) << "no web process under the program";
  kill(*web, SIGKILL);
  ASSERT_TRUE(app.wait_for_line("loading it again")) << app.output();
  // The page runs again from the start: its second report of the bridge.
  auto count_done = [&] {
    auto lines = app.lines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("QTEST done") != std::string::npos; });
  };
  testing_support::wait_until([&] { return count_done() >= 2; });
  EXPECT_EQ(count_done(), 2) << app.output();
}

// The test build's feed on its fixed port, offering a package that records how it was started.
TEST(PageBridge, UpdaterCallsReachTheUpdaterWithDownloadEvents) {
  AppRun run("{updater: true, install: true}");
  fs::path program = fs::path(run.home) / "app" / "quellorin";
  fs::create_directories(program.parent_path());
  fs::copy_file(QUELLORIN_UPDATE_TEST_PROGRAM, program);
  const std::string package = "#!/bin/sh\necho \"started $#\" > \"$(dirname \"$0\")/relaunched\"\n";
  fs::path package_file = fs::path(run.home) / "package";
  testing_support::write_file(package_file, package);
  std::string signature = testing_support::sign_package(testing_support::test_build_keys(), package_file, "version:2.3.0");
  testing_support::WebServer feed(testing_support::WebServer::Scheme::Https, QUELLORIN_UPDATE_TEST_GUI_FEED_PORT);
  feed.route("GET", "/updates/stable/latest.json",
             testing_support::json_reply(testing_support::update_feed_json("2.3.0", feed.url("/package"), signature,
                                                                           package.size(), "<script>x</script>")));
  feed.route("GET", "/package", testing_support::text_reply(package, "application/octet-stream"));
  auto env = run.env();
  env["QUELLORIN_CA_FILE"] = testing_support::WebServer::ca_file().string();
  Child app({program.string()}, env);
  EXPECT_EQ(line_of(app, "update-offer"), fmt::format(R"({{"version":"2.3.0","body":"<script>x</script>","size":{}}})", package.size()));
  EXPECT_EQ(line_of(app, "update-events"),
            fmt::format(R"({{"first":{{"data":{{"contentLength":{0}}},"event":"Started"}},"last":{{"event":"Finished"}},"received":{0}}})",
                        package.size()));
  EXPECT_THAT(line_of(app, "update-install"), HasSubstr("rejected the update can only be installed once every server has stopped"));
  EXPECT_EQ(line_of(app, "update-begin"), "true");
  EXPECT_EQ(app.wait_exit(), 0) << app.output();
  EXPECT_EQ(testing_support::read_file(program), package);
  EXPECT_TRUE(testing_support::wait_until([&] { return testing_support::read_file(program.parent_path() / "relaunched") == "started 0\n"; }, 60s));
}

// A page loaded anew while no installation runs starts from the idle phase again.
TEST(PageBridge, AReloadedPageFindsTheUpdatePhaseIdle) {
  AppRun run("{reloadPhase: true}");
  Child app({kProgram}, run.env());
  EXPECT_EQ(line_of(app, "phase-begin"), "true");
  EXPECT_EQ(line_of(app, "phase-after-reload"), "실행 중인 서버가 없습니다.");
}

TEST(EmbeddedPage, OpensAndCallsItsFirstCommand) {
  AppRun run("{}");
  Child app({kProgram}, run.env(false));
  ASSERT_TRUE(app.wait_for_line("page call invoke list_servers")) << app.output();
  std::string window = main_window_id();
  // Give the first render a moment before the picture; the check above is what the test asserts.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  screenshot(window, "quellorin-main.png");
  EXPECT_TRUE(fs::exists(kArtifacts / "quellorin-main.png"));
}

// How a tour's program is set up: its environment beside the test page's, the fake server's
// script, the listed server's name (its id "tour" when empty), other stopped servers listed beside
// it (id and name, each on a port of its own), the window's size during the tour (its opening size when none) and what the
// pictures' names begin and end with.
struct TourSetUp {
  std::map<std::string, std::string> env;
  std::string server_script = "done\n";
  std::string server_name;
  std::vector<std::pair<std::string, std::string>> other_servers;
  std::optional<std::pair<int, int>> window_size;
  std::string picture_prefix = "gui-";
  std::string picture_suffix;
  // Each step also reports how its view fits the window ("QTEST tour fit STEP [...]"): nothing may
  // run past it sideways.
  bool check_fit = false;
  // Readies the listed server's folder before the program starts.
  std::function<void(const ServerInstance&)> prepare;
  // Looks at a step once its picture is taken (the picture may be taken again).
  std::function<void(Child& app, const std::string& step, const std::string& window, const std::string& picture)> check;
};

// A screen in the real window: a copy of the built page with a tour script (tests/gui/pages/tour)
// that walks through it one step per F9 key, and a picture of each step.
static void screen_tour(const std::string& script, const std::vector<std::string>& steps, const TourSetUp& set_up = {}) {
  testing_support::RuntimeHome home;
  for (const auto& [id, name] : set_up.other_servers) home.add_server(id, "done\n");
  const ServerInstance tour_server = home.add_server("tour", set_up.server_script);
  if (set_up.prepare) set_up.prepare(tour_server);
  if (!set_up.server_name.empty() || !set_up.other_servers.empty()) {
    auto servers = storage::load_servers();
    ASSERT_TRUE(servers);
    for (auto& s : *servers) {
      if (s.id == "tour" && !set_up.server_name.empty()) s.name = set_up.server_name;
      for (std::size_t i = 0; i < set_up.other_servers.size(); ++i) {
        if (s.id != set_up.other_servers[i].first) continue;
        s.name = set_up.other_servers[i].second;
        s.port = static_cast<std::uint16_t>(25566 + i);
      }
    }
    ASSERT_TRUE(storage::save_servers(*servers));
  }
  std::string page = make_temp_dir("quellorin-gui-tour");
  fs::copy(fs::path(QUELLORIN_BUILD_DIR) / "frontend-dist", page, fs::copy_options::recursive);
  fs::copy(kPages + "/tour", page, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::string index = testing_support::read_file(page + "/index.html");
  index.replace(index.find("</body>"), 7, "<script type=\"module\" src=\"./" + script + "\"></script></body>");
  std::ofstream(page + "/index.html") << index;

  AppRun run("{}");
  auto env = run.env(false);
  env["LOCALAPPDATA"] = (home.root() / "home").string();
  env["QUELLORIN_TEST_PAGE"] = page;
  env.insert(set_up.env.begin(), set_up.env.end());
  Child app({kProgram}, env);
  std::string window = main_window_id();
  if (set_up.window_size) {
    auto [width, height] = *set_up.window_size;
    run_program({"/usr/bin/xdotool", "windowsize", window, std::to_string(width), std::to_string(height)});
    const std::string size = fmt::format("Width: {}\n", width);
    ASSERT_TRUE(testing_support::wait_until([&] { return x_tool({"/usr/bin/xwininfo", "-id", window}).find(size) != std::string::npos; }, 30s));
  }
  for (const std::string& step : steps) {
    ASSERT_TRUE(app.wait_for_line("QTEST tour " + step)) << app.output();
    if (set_up.check_fit) {
      EXPECT_EQ(line_of(app, "tour fit " + step), "[]") << step;
    }
    // The step is on the page; only the picture waits for the window to show it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::string picture = set_up.picture_prefix + step + set_up.picture_suffix + ".png";
    screenshot(window, picture);
    EXPECT_TRUE(fs::exists(kArtifacts / picture));
    if (set_up.check) set_up.check(app, step, window, picture);
    run_program({"/usr/bin/xdotool", "windowfocus", window, "key", "F9"});
  }
  EXPECT_TRUE(app.wait_for_line("QTEST tour done")) << app.output();
  EXPECT_THAT(app.output(), testing::Not(HasSubstr("QTEST tour failed")));
  std::error_code ec;
  fs::remove_all(page, ec);
}

TEST(EmbeddedPage, ServersScreenTour) {
  screen_tour("servers-tour.js", {"servers-list", "servers-console", "servers-properties", "servers-anti-xray",
                                  "servers-content", "servers-worlds", "servers-players", "servers-backups",
                                  "servers-settings-basic", "servers-settings-properties", "servers-settings-advanced",
                                  "servers-settings-network"});
}

// The picture at the top of the README ("window.png"; `make screenshot` copies it into docs/): the
// servers screen at the window's opening size, with a server started from its header and running
// beside two stopped ones.
TEST(EmbeddedPage, RunningServerPictureTour) {
  screen_tour("window-tour.js", {"window"},
              TourSetUp{.server_script = "print Starting minecraft server version 1.20.4\ndone\njoin Steve\njoin Alex\n",
                        .server_name = "야생 서버",
                        .other_servers = {{"mini", "미니게임"}, {"creative", "크리에이티브"}},
                        .picture_prefix = ""});
}

// Schedules made and one run by the tour itself, through the bridge.
TEST(EmbeddedPage, AutomationScreenTour) {
  screen_tour("automation-tour.js", {"automation-tiles", "automation-list", "automation-history", "automation-editor-errors"});
}

// The market against a local Modrinth: results, a plugin installed and the installed view, the
// modpack dialog.
TEST(EmbeddedPage, MarketScreenTour) {
  using namespace testing_support;
  ModrinthServices modrinth;
  modrinth.api.route("GET", "/v2/tag/game_version",
                     json_reply(nlohmann::json::array({modrinth_game_version("1.21.4"), modrinth_game_version("1.20.4")}).dump()));
  nlohmann::json hits = nlohmann::json::array();
  for (const char* id : {"mapmarker", "chatguard", "shopkeeper"}) hits.push_back(modrinth_hit(id));
  modrinth.api.route("GET", "/v2/search", json_reply(modrinth_search(hits, 3).dump()));
  auto jar = modrinth.serve_file("/data/mapmarker/versions/v1/mapmarker.jar", small_jar("mapmarker"));
  nlohmann::json files = nlohmann::json::array({modrinth_file(jar, "mapmarker.jar")});
  modrinth.publish(modrinth_project("mapmarker", "Map Marker"),
                   nlohmann::json::array({modrinth_version("v1", "mapmarker", files, nlohmann::json::array(), "1.20.4")}));
  screen_tour("market-tour.js", {"market-results", "market-installed", "market-modpack-dialog"});
}

// The dashboard, the creation form (from the dashboard's button), the settings, the Java list
// after a detection, and the core tool.
TEST(EmbeddedPage, DashboardCreationSettingsAndToolsTour) {
  screen_tour("screens-tour.js", {"dashboard", "create", "settings", "java", "cores"});
}

// The notice of a window minimised for want of a tray icon (without a session bus there is no
// host to show one).
// In the real window: the page's own question before a full delete, and a start whose JVM ends at
// once, left on screen with its exit code and lines.
TEST(EmbeddedPage, QuestionAndFailedStartTour) {
  screen_tour("dialogs-tour.js", {"question-full-delete", "start-failure"},
              TourSetUp{.server_script = "eprint Error: Could not find or load main class net.minecraft.Main\nexit 1\n"});
}

TEST(EmbeddedPage, MinimisedWithoutATrayTour) {
  screen_tour("close-tour.js", {"close-minimized"}, TourSetUp{.env = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}});
}

// At the window's smallest size and at its opening size: a server with a 60-character name on the
// servers screen and its console, the market with Modrinth out of reach, and the creation form
// while a slow PaperMC sends the core.
TEST(EmbeddedPage, LongNameOfflineMarketAndCreationAtBothSizesTour) {
  using namespace testing_support;
  const std::string long_name = "겨울방학_우리반_친구들과_함께하는_야생생존서버_시즌3_모드없음_화이트리스트전용_매일백업_저녁여덟시자동재시작함";
  for (auto [width, height] : {std::pair{1024, 650}, std::pair{1280, 820}}) {
    SCOPED_TRACE(fmt::format("{}x{}", width, height));
    CoreServices services;
    // 1.6 MB in 4 KB pieces a tenth of a second apart: the form shows its progress for a good while.
    std::string jar = small_jar("slowcore");
    jar.resize(1600 * 1024, '\0');
    route_paper_build(services.server, "paper", "1.20.4", 41, jar);
    WebReply slow = text_reply(jar, "application/java-archive");
    slow.piece_size = 4 * 1024;
    slow.piece_delay = std::chrono::milliseconds(100);
    services.server.route("GET", "/files/paper-41.jar", slow);
    const std::string offline = fmt::format("https://127.0.0.1:{}", free_port());
    screen_tour("layout-tour.js", {"layout-servers", "layout-console", "layout-market-offline", "layout-create-progress"},
                TourSetUp{.env = {{"QUELLORIN_MODRINTH_API_URL", offline}, {"QUELLORIN_MODRINTH_CDN_URL", offline}},
                          .server_name = long_name,
                          .window_size = std::pair{width, height},
                          .picture_suffix = fmt::format("-{}x{}", width, height),
                          .check_fit = true});
  }
}

// The worlds tab's map preview in the real window: the server runs the built map plugin (in the
// fake server's plugin host), and the preview frames the plugin's own page, drawn dark on its
// canvas, not the white box of a frame the page refused.
TEST(EmbeddedPage, MapPreviewInsideTheWindowTour) {
  const std::uint16_t web_port = testing_support::free_port();
  TourSetUp set_up{.server_script = "plugins\ndone\njoin Steve\n"};
  set_up.prepare = [&](const ServerInstance& server) {
    testing_support::put_map_plugin(fs::path(server.path) / "plugins", fmt::format("web-port: {}\n", web_port));
  };
  set_up.check = [&](Child& app, const std::string&, const std::string& window, const std::string& picture) {
    // "x y width height" of the frame in the window.
    std::istringstream rect(line_of(app, "tour map-frame"));
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(rect >> x >> y >> width >> height) << app.output();
    ASSERT_GT(width, 100);
    ASSERT_GT(height, 100);
    const std::string crop = fmt::format("{}x{}+{}+{}", width - 16, height - 16, x + 8, y + 8);
    // The page draws once its first answers are in: taken again until it shows, within a minute.
    double mean = 1;
    const bool dark = testing_support::wait_until([&] {
      screenshot(window, picture);
      auto measured = run_program({"/usr/bin/convert", (kArtifacts / picture).string(), "-crop", crop, "+repage", "-colorspace",
                                   "Gray", "-format", "%[fx:mean]", "info:"});
      mean = std::strtod(measured.out.c_str(), nullptr);
      return mean < 0.3;
    }, 60s);
    EXPECT_TRUE(dark) << "the frame's mean brightness stayed " << mean;
    EXPECT_THAT(app.output(), testing::Not(HasSubstr("frame-ancestors")));
  };
  screen_tour("map-tour.js", {"worlds-map-preview"}, set_up);
}

TEST(StartFailures, SetUpStepFailureEndsWithItsText) {
  AppRun run("{}");
  auto env = run.env();
  env["QUELLORIN_TEST_SETUP_FAILURE"] = "예약 엔진을 시작하지 못했습니다: 시험";
  auto result = run_program({kProgram}, "", env);
  EXPECT_NE(result.exit_code, 0);
  EXPECT_EQ(result.err, "Quellorin set-up failed: 예약 엔진을 시작하지 못했습니다: 시험\n");
}

// The real program under a status-notifier host of the test's own: its scheduler menu, the close
// that keeps it in the tray, and the exit item that asks the page, which confirms.
TEST(SchedulerTray, MenuCloseToTrayAndTheExitItemWithActiveSchedules) {
  ASSERT_TRUE(has_dbus_session()) << "dbus-run-session is not installed (scripts/setup installs dbus)";
  AppRun run("{tray: true}");
  auto env = tray_env(run);
  env["TZ"] = "Asia/Seoul";
  Child watcher({"/usr/bin/dbus-run-session", "--", QUELLORIN_SNI_WATCHER, "Quellorin 완전 종료", kProgram}, env);
  EXPECT_THAT(line_of(watcher, "minimized"), HasSubstr(R"("activeScheduleCount":1,)")) << watcher.output();
  EXPECT_EQ(x_tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Quellorin$"}), "");
  exit_through_the_tray(watcher, run);
  auto out = watcher.output();
  EXPECT_THAT(out, HasSubstr("item Id=quellorin-scheduler-tray\n"));
  EXPECT_THAT(out, HasSubstr("item Title=Quellorin - 활성 예약 1개\n"));
  EXPECT_THAT(out, HasSubstr("item Status=Active\n"));
  // 18:30 UTC is 03:30 of the next day in Seoul.
  EXPECT_THAT(out, HasSubstr("menu standard \"Quellorin 열기\" enabled\n"
                             "menu separator \"\" enabled\n"
                             "menu standard \"실행 중인 서버: 0개\" disabled\n"
                             "menu standard \"다음 예약: 05-15 03:30 (재시작)\" disabled\n"
                             "menu standard \"최근 예약 결과: 없음\" disabled\n"
                             "menu standard \"예약 상태 보기\" enabled\n"
                             "menu separator \"\" enabled\n"
                             "menu standard \"Quellorin 완전 종료\" enabled\n"));
  // The confirmed exit switched every schedule off.
  auto stored = nlohmann::json::parse(testing_support::read_file(fs::path(run.home) / "Quellorin" / "schedules.json"));
  for (const auto& entry : stored["schedules"]) EXPECT_FALSE(entry["enabled"].get<bool>()) << entry["id"];
}

// Where the desktop shows no tray icon (the watcher has no host), closing with an active schedule
// minimises the window, which stays on screen, and the page is told so.
TEST(SchedulerTray, WithoutAHostClosingMinimisesAndNeverHides) {
  ASSERT_TRUE(has_dbus_session()) << "dbus-run-session is not installed (scripts/setup installs dbus)";
  AppRun run("{tray: true}");
  auto env = tray_env(run);
  env["SNI_NO_HOST"] = "1";
  Child watcher({"/usr/bin/dbus-run-session", "--", QUELLORIN_SNI_WATCHER, "Quellorin 완전 종료", kProgram}, env);
  EXPECT_THAT(line_of(watcher, "window-minimized"), HasSubstr(R"("activeScheduleCount":1,)")) << watcher.output();
  EXPECT_TRUE(watcher.wait_for_line("quellorin-shell: minimising the window")) << watcher.output();
  EXPECT_TRUE(main_window_shown());
  exit_through_the_tray(watcher, run);
  EXPECT_THAT(watcher.output(), Not(HasSubstr("QTEST minimized ")));
}

// With a session bus, a second start on the same data folder brings the first window back from
// the tray and ends; the first goes on and leaves by its tray.
TEST(SingleInstance, ASecondStartShowsTheFirstWindowAndEnds) {
  ASSERT_TRUE(fs::exists("/usr/bin/dbus-daemon")) << "dbus-daemon is not installed (scripts/setup installs dbus)";
  SessionBus bus;
  ASSERT_FALSE(bus.address().empty());
  AppRun run("{tray: true}");
  auto env = tray_env(run);
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  Child watcher({QUELLORIN_SNI_WATCHER, "Quellorin 완전 종료", kProgram}, env);
  EXPECT_THAT(line_of(watcher, "minimized"), HasSubstr(R"("activeScheduleCount":1,)")) << watcher.output();
  EXPECT_FALSE(main_window_shown());

  auto second = run_program({kProgram}, "", env);
  EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_THAT(second.err, Not(HasSubstr("이미 실행 중")));
  ASSERT_TRUE(watcher.wait_for_line("a later start asked for the window")) << watcher.output();
  EXPECT_TRUE(testing_support::wait_until(main_window_shown));
  exit_through_the_tray(watcher, run);
}

// Without a session bus nothing can be handed over: a second window, and the driver's session,
// end at once with the text and a failure status, and the first window stays.
TEST(SingleInstance, WithoutASessionBusASecondCopyRefuses) {
  AppRun run("{}");
  auto env = run.env();
  env["DBUS_SESSION_BUS_ADDRESS"] = no_bus(run);
  Child first({kProgram}, env);
  ASSERT_TRUE(first.wait_for_line("QTEST done")) << first.output();
  for (const auto& argv : {std::vector<std::string>{kProgram}, {testing_support::headless_driver(), "serve"}}) {
    auto second = run_program(argv, "", env);
    EXPECT_EQ(second.exit_code, 1) << argv[0];
    EXPECT_THAT(second.err, HasSubstr(refusal_of(run))) << argv[0];
  }
  EXPECT_TRUE(main_window_shown());
  EXPECT_FALSE(first.wait_exit(0ms).has_value());
}

TEST(StartFailures, AnEngineThatCannotStartEndsTheSetUpAndBuildsNoTray) {
  ASSERT_TRUE(has_dbus_session()) << "dbus-run-session is not installed (scripts/setup installs dbus)";
  AppRun run("{}");
  write_schedules(run.home);
  fs::create_directory(fs::path(run.home) / "Quellorin" / "schedules.json.tmp");
  auto result = run_program({"/usr/bin/dbus-run-session", "--", QUELLORIN_SNI_WATCHER, "-", kProgram}, "", run.env());
  EXPECT_THAT(result.err, HasSubstr("Quellorin set-up failed: 임시 예약 파일을 만들지 못했습니다: Is a directory (os error 21)\n"));
  EXPECT_THAT(result.out, Not(HasSubstr("item Id=")));
}

TEST(StartFailures, NoDisplayFailsToRun) {
  AppRun run("{}");
  auto env = run.env();
  env["DISPLAY"] = "";
  env["WAYLAND_DISPLAY"] = "";
  Child app({kProgram}, env);
  auto code = app.wait_exit();
  ASSERT_TRUE(code);
  EXPECT_NE(*code, 0);
  EXPECT_THAT(app.output(), HasSubstr("Quellorin 실행에 실패했습니다.: no display to open the window on"));
}

// The live console in the real window: 1,200 lines, every third long enough to wrap, then read back
// from the newest line to the oldest.
TEST(EmbeddedPage, ConsoleTour) {
  std::string script = "done\n";
  for (int n = 1; n <= 1200; ++n) {
    script += fmt::format("print row {} {}\n", n, std::string(n % 3 == 0 ? 150 + n % 200 : 10, 'x'));
  }
  screen_tour("console-tour.js", {"console-newest", "console-read-back", "console-selected"},
              TourSetUp{.server_script = script});
}
