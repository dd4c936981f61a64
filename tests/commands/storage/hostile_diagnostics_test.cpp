// The hostile-folder table of the log diagnosis: a server folder whose logs, latest.log, console
// log or crash reports are links or special files (the harness and its rules: hostile_folder.h).
// The console and worlds tabs ask for the diagnosis as they open, so none of these may hang it,
// fill its memory or show what a link reaches.

#include "commands/storage/hostile_folder.h"

namespace {

using namespace hostile;
using nlohmann::json;
namespace fs = std::filesystem;

HOSTILE_FOLDER_SUITE(HostileDiagnostics);

// The secret of the folder outside, where a link leads.
void plant_outside_log(const Site& site, const fs::path& relative) {
  // The secret would betray a followed link if it turned up in an answer, and the Java error gives
  // a diagnosis something to find there.
  write(site.outside / relative, "[12:00:00 ERROR]: " + kSecret + "\njava.lang.OutOfMemoryError: Java heap space\n");
}

// In each row the command is expected to be refused with one message, and that message names the
// link or special file that stopped it, not always the file that was asked for.
std::vector<Row> rows() {
  auto refused = [](auto text, std::string relative) {
    // Captures by copy, because the inner function is called long after `refused` has returned.
    // `text` is link_refused or special_refused.
    return [=](const Site& site) { return std::vector<std::string>{text(path_of(site, relative))}; };
  };
  // The path is taken from crash-reports and not from the server folder: "old/crash.txt" stands
  // for crash-reports/old/crash.txt.
  auto report = [](std::string name) { return [=](const Site&) { return json{{"reportPath", name}}; }; };
  return {
      {"logs is a link to a folder outside",
       [](Site& site) {
         plant_outside_log(site, "logs-elsewhere/latest.log");
         // The folder is the link here, so the refusal names logs, although latest.log behind it
         // is an ordinary file.
         fs::create_symlink(site.outside / "logs-elsewhere", site.folder / "logs");
       },
       "analyze_latest_log", nullptr, refused(link_refused, "logs"), {}, nullptr},
      {"latest.log is a FIFO",
       [](Site& site) {
         fs::create_directories(site.folder / "logs");
         // With no writer at the other end, a plain open for reading would wait without end.
         ASSERT_TRUE(make_special_file(SpecialFile::fifo, site.folder / "logs" / "latest.log"));
       },
       "analyze_latest_log", nullptr, refused(special_refused, "logs/latest.log"), {}, nullptr},
      {"latest.log is a link to /dev/zero",
       [](Site& site) {
         fs::create_directories(site.folder / "logs");
         // Reading /dev/zero never reaches an end, so taking the whole file would fill the memory.
         // It is refused as a link, before what it leads to matters.
         fs::create_symlink("/dev/zero", site.folder / "logs" / "latest.log");
       },
       "analyze_latest_log", nullptr, refused(link_refused, "logs/latest.log"), {}, nullptr},
      {"latest.log is a link to the user's key",
       [](Site& site) {
         fs::create_directories(site.folder / "logs");
         fs::create_symlink(site.outside / ".ssh" / "id_ed25519", site.folder / "logs" / "latest.log");
       },
       "analyze_latest_log", nullptr, refused(link_refused, "logs/latest.log"), {}, nullptr},
      {"the console log is a FIFO beside a sound latest.log",
       [](Site& site) {
         // One sound log does not save the answer: the FIFO beside it still refuses the whole
         // diagnosis, by its own name.
         write(site.folder / "logs" / "latest.log", "[12:00:00 INFO]: Done (1.0s)! For help, type \"help\"\n");
         ASSERT_TRUE(make_special_file(SpecialFile::fifo, site.folder / "logs" / "quellorin-console.log"));
       },
       "analyze_latest_log", nullptr, refused(special_refused, "logs/quellorin-console.log"), {}, nullptr},
      {"crash-reports is a link to a folder outside",
       [](Site& site) {
         plant_outside_log(site, "reports-elsewhere/crash.txt");
         fs::create_symlink(site.outside / "reports-elsewhere", site.folder / "crash-reports");
       },
       "analyze_crash_report", report("crash.txt"), refused(link_refused, "crash-reports"), {}, nullptr},
      {"a crash report that is a link to a file outside",
       [](Site& site) {
         plant_outside_log(site, "crash.txt");
         fs::create_directories(site.folder / "crash-reports");
         // Here crash-reports is a real folder and only the report is a link, so the refusal names
         // the file.
         fs::create_symlink(site.outside / "crash.txt", site.folder / "crash-reports" / "crash.txt");
       },
       "analyze_crash_report", report("crash.txt"), refused(link_refused, "crash-reports/crash.txt"), {}, nullptr},
      {"a crash report in a linked sub-folder",
       [](Site& site) {
         plant_outside_log(site, "old/crash.txt");
         fs::create_directories(site.folder / "crash-reports");
         // The link sits in the middle of the requested path. Checking only the last part would
         // find an ordinary crash.txt, so each folder on the way has to be checked, and the
         // refusal stops at old.
         fs::create_symlink(site.outside / "old", site.folder / "crash-reports" / "old");
       },
       "analyze_crash_report", report("old/crash.txt"), refused(link_refused, "crash-reports/old"), {}, nullptr},
      {"a crash report that is a FIFO",
       [](Site& site) {
         fs::create_directories(site.folder / "crash-reports");
         ASSERT_TRUE(make_special_file(SpecialFile::fifo, site.folder / "crash-reports" / "crash.txt"));
       },
       "analyze_crash_report", report("crash.txt"), refused(special_refused, "crash-reports/crash.txt"), {}, nullptr},
  };
}

TEST_P(HostileDiagnostics, NoLogOrReportIsReadThroughALinkOrFromASpecialFile) {
  const std::vector<Row> table = rows();
  // The index is handed on with the row so that each row gets a site of its own.
  for (std::size_t n = 0; n < table.size(); ++n) run(table[n], n);
}

}  // namespace
