#include "commands/storage/closures.h"

#include <gtest/gtest.h>

namespace {

using namespace storage;

using namespace std::chrono_literals;
using Instant = common::clock::time_point;

TEST(Closures, HasServerPortLine) {
  struct Case {
    std::string text;
    bool has;
  } cases[] = {
      {"  server-port=25565", true}, {"#server-port=1", true},  {"motd=xserver-port=yy", true},
      {"SERVER-PORT=1", false},      {"server-port 1", false},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_server_port_line(c.text), c.has) << c.text;
}

TEST(Closures, RequireDownloadFields) {
  EXPECT_EQ(require_download_file_name(std::string()), "");
  EXPECT_EQ(require_download_file_name("paper.jar"), "paper.jar");
  EXPECT_EQ(require_download_file_name(std::nullopt).error(), "다운로드 파일 이름을 읽지 못했습니다.");
  EXPECT_EQ(require_download_url("https://x").value(), "https://x");
  EXPECT_EQ(require_download_url(std::nullopt).error(), "다운로드 주소를 읽지 못했습니다.");
}

TEST(Closures, EarliestRunAfter) {
  const Instant day{std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}};
  const Instant ten = day + 10h, twelve = day + 12h;
  EXPECT_EQ(earliest_run_after({day + 9h, ten, day + 11h, day + 11h}, ten, twelve), day + 11h);
  EXPECT_EQ(earliest_run_after({day + 9h, ten}, ten, twelve), twelve);
  EXPECT_EQ(earliest_run_after({day + 11h + 1ns, day + 11h}, ten, twelve), day + 11h);  // fractions count
  EXPECT_EQ(earliest_run_after({}, ten, twelve), twelve);
}

TEST(Closures, FindSupportedLoader) {
  const std::vector<std::string> accepted{"fabric", "quilt"};
  EXPECT_EQ(find_supported_loader({"forge", "Fabric"}, accepted), "Fabric");
  EXPECT_EQ(find_supported_loader({"forge", "neoforge"}, accepted), std::nullopt);
  EXPECT_EQ(find_supported_loader({"QUILT", "fabric"}, accepted), "QUILT");
  EXPECT_EQ(find_supported_loader({"fabric"}, {}), std::nullopt);
  EXPECT_EQ(find_supported_loader({"fabric "}, accepted), std::nullopt);
}

TEST(Closures, CloneModPairs) {
  std::vector<ModInstallTask> tasks{{"earlier", std::nullopt, "v1", true}};
  const std::vector<std::pair<std::string, std::string>> pairs{{"Fabric API", "fabric-api"}, {"Jade", "jade"}};
  clone_mod_pairs(pairs, tasks);
  EXPECT_EQ(tasks, (std::vector<ModInstallTask>{{"earlier", std::nullopt, "v1", true},
                                                {"Fabric API", "fabric-api", std::nullopt, false},
                                                {"Jade", "jade", std::nullopt, false}}));
}

TEST(Closures, SanitizeCacheName) {
  std::string korean100;
  for (int i = 0; i < 100; ++i) korean100 += "모";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Better MC 1.20 [Fabric]", "Better_MC_1_20__Fabric_"},
      {"abc-XYZ_09", "abc-XYZ_09"},
      {"", ""},
      {korean100, std::string(80, '_')},
      {std::string(85, 'a'), std::string(80, 'a')},
      {"팩\U0001F600.mrpack", "___mrpack"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_cache_name(c.in), c.out) << c.in;
}

}  // namespace
