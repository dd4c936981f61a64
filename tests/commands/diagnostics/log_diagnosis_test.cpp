#include "commands/diagnostics/log_diagnosis.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "common/regex.h"
#include "common/utf8.h"

#include "json/record.h"
#include "support/fake_server.h"
#include "support/headless_session.h"

namespace {

namespace fs = std::filesystem;
using diagnostics::analyze_log_text;
using diagnostics::mask_log_text;
using nlohmann::json;

std::vector<std::string> ids(const std::vector<DiagnosticFinding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f.id);
  return out;
}

TEST(LogDiagnosis, FindingsComeInTableOrderWithTheirLines) {
  struct Case {
    std::string log;
    std::vector<std::string> ids;
    std::vector<std::vector<std::string>> lines;
  };
  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += fmt::format("[{}] Can't keep up! Running behind\n", i);
  std::vector<std::string> first_eight;
  for (int i = 1; i <= 8; ++i) first_eight.push_back(fmt::format("[{}] Can't keep up! Running behind", i));
  const std::vector<Case> cases = {
      // Table order, not line order; ids count the findings before them.
      {"You need to agree to the EULA in order to run the server.\r\n"
       "java.lang.UnsupportedClassVersionError: x\r\n",
       {"java_version-0", "eula-1"},
       {{"java.lang.UnsupportedClassVersionError: x"}, {"You need to agree to the EULA in order to run the server."}}},
      // One line may be evidence for several rules.
      {"Failed to load plugin Foo: Mixin apply failed\n", {"plugin_error-0", "mod_conflict-1"},
       {{"Failed to load plugin Foo: Mixin apply failed"}, {"Failed to load plugin Foo: Mixin apply failed"}}},
      {twenty, {"performance-0"}, {first_eight}},
      // Rules ignore case; the alternatives are fixed phrases.
      {"FAILED TO START: BIND FAILED\nmixin transformer\nfailed to bind to port", {"port_conflict-0", "mod_conflict-1"},
       {{"FAILED TO START: BIND FAILED"}, {"mixin transformer"}}},
      {"java.lang.OutOfMemoryError: Java heap space", {"out_of_memory-0"}, {{"java.lang.OutOfMemoryError: Java heap space"}}},
      // The general finding needs one of its words in exactly that case.
      {"ok\n[WARN] a\nfine\nCaused by: b\n[Server thread/ERROR]: c", {"unknown-0"},
       {{"[WARN] a", "Caused by: b", "[Server thread/ERROR]: c"}}},
      {"warn: lower case only\nerror too\nexception", {}, {}},
      {"Done (1.2s)! For help, type \"help\"\n", {}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    auto findings = analyze_log_text(c.log);
    EXPECT_EQ(ids(findings), c.ids) << c.log;
    for (std::size_t i = 0; i < findings.size() && i < c.lines.size(); ++i) {
      EXPECT_EQ(findings[i].relatedLines, c.lines[i]) << c.log;
    }
  }
  std::string warnings;
  for (int i = 0; i < 12; ++i) warnings += fmt::format("WARN {}\n", i);
  auto unknown = analyze_log_text(warnings);
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].relatedLines.size(), 8u);
  EXPECT_EQ(unknown[0].relatedLines.back(), "WARN 7");
  EXPECT_EQ(json::parse(::json::to_compact(unknown[0])),
            json::parse(json{{"id", "unknown-0"},
                             {"severity", "보통"},
                             {"type", "unknown"},
                             {"summary", "알 수 없는 오류가 감지되었습니다."},
                             {"cause", "규칙에 정확히 맞지는 않지만 오류 또는 경고 로그가 있습니다."},
                             {"impact", "일부 기능이 제대로 동작하지 않을 수 있습니다."},
                             {"solution", "관련 로그 줄 주변의 모드, 플러그인, 파일 경로를 확인하세요."},
                             {"recommendation", "최근 변경한 파일을 되돌려 비교하거나 최신 로그 전체를 다시 분석하세요."},
                             {"relatedLines", unknown[0].relatedLines}}
                            .dump()));
  auto eula = analyze_log_text("eula.txt missing");
  ASSERT_EQ(eula.size(), 1u);
  EXPECT_EQ(eula[0].severity, "치명적");
  EXPECT_EQ(eula[0].solution, "자동 해결에서 EULA 동의 처리를 실행하세요.");
}

TEST(LogDiagnosis, MasksUserNamesAddressesAndSecrets) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Connecting to 192.168.0.10:25565 now", "Connecting to <IP>:25565 now"},
      {"version 1.20.4 and 10.0.0.1", "version 1.20.4 and <IP>"},
      {"x1.2.3.4 1.2.3.4.5", "x1.2.3.4 <IP>.5"},
      {"password=hunter2 and more", "password=<마스킹됨> and more"},
      {"API-KEY=abc Token=def passwd=1", "API-KEY=<마스킹됨> Token=<마스킹됨> passwd=<마스킹됨>"},
      {"password: hunter2", "password: hunter2"},
      {R"(at c:\Users\Kim Min\AppData\x.jar done)", R"(at c:\Users\<사용자>\... Min\AppData\x.jar done)"},
      {R"(C:\USERS\kim\Desktop\server\logs\latest.log is here)", R"(C:\USERS\<사용자>\... is here)"},
      {R"(D:\Users\kim)", R"(D:\Users\<사용자>\...)"},
      {"/home/kim/servers/survival/server.jar started", "/home/<사용자>/... started"},
      {"/home/kim", "/home/<사용자>/..."},
  };
  for (const auto& [text, masked] : cases) EXPECT_EQ(mask_log_text(text), masked) << text;
  // Related lines show the masked text.
  auto findings = analyze_log_text("[ERROR] login from 10.1.2.3:5000 with secret=s3 failed\n");
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].relatedLines, std::vector<std::string>{"[ERROR] login from <IP>:5000 with secret=<마스킹됨> failed"});
}

TEST(LogDiagnosis, AFileReadInPiecesGivesTheFindingsOfTheWholeText) {
  const fs::path folder = testing_support::make_temp_dir("quellorin-diagnosis");
  // Well over one piece of reading, with matches on both sides of every piece's end, lines ending
  // in CR LF and a last line without a line feed.
  std::string text;
  for (int i = 0; text.size() < (9u << 20); ++i) {
    text += i % 50'000 == 49'999 ? fmt::format("[{}] Can't keep up! from 10.0.0.{}:1\r\n", i, i % 200)
                                 : fmt::format("[{}] [Server thread/INFO]: line of the log number {}\r\n", i, i);
  }
  text += "WARN java.lang.OutOfMemoryError at C:\\Users\\kim\\x";
  testing_support::write_file(folder / "latest.log", text);
  auto from_file = diagnostics::analyze_log_file(folder / "latest.log");
  ASSERT_TRUE(from_file) << from_file.error();
  auto whole = analyze_log_text(text);
  EXPECT_EQ(ids(*from_file), (std::vector<std::string>{"out_of_memory-0", "performance-1"}));
  ASSERT_EQ(from_file->size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_EQ((*from_file)[i].relatedLines, whole[i].relatedLines);
  EXPECT_EQ(whole[0].relatedLines, std::vector<std::string>{R"(WARN java.lang.OutOfMemoryError at C:\Users\<사용자>\...)"});

  // Ill-formed UTF-8 far into the file still fails the whole reading.
  testing_support::write_file(folder / "latest.log", text + "\n\xff\n");
  EXPECT_EQ(diagnostics::analyze_log_file(folder / "latest.log").error(), "stream did not contain valid UTF-8");
  fs::remove_all(folder);
}

// What the diagnosis keeps, found the plain way: the whole text masked, every line tried against
// every rule's pattern, then the fallback words; each finding as its id and its lines.
std::vector<std::pair<std::string, std::vector<std::string>>> plain_findings(std::string_view text) {
  const std::string masked = mask_log_text(text);
  const auto& rules = diagnostics::diagnostic_rules();
  std::vector<std::vector<std::string>> kept(rules.size());
  std::vector<std::string> fallback;
  std::vector<common::Regex> patterns;
  for (const auto& rule : rules) patterns.push_back(*common::Regex::compile("(?i)" + std::string(rule.pattern)));
  for (std::size_t begin = 0; begin < masked.size();) {
    std::size_t feed = masked.find('\n', begin);
    std::string_view line = std::string_view(masked).substr(begin, feed == std::string::npos ? std::string::npos : feed - begin);
    if (feed != std::string::npos && line.ends_with('\r')) line.remove_suffix(1);
    for (std::size_t r = 0; r < rules.size(); ++r) {
      if (kept[r].size() < diagnostics::kMaxRelatedLines && patterns[r].matches_anywhere(line)) kept[r].emplace_back(line);
    }
    if (fallback.size() < diagnostics::kMaxRelatedLines &&
        std::ranges::any_of(std::vector<std::string_view>{"ERROR", "WARN", "Exception", "Caused by"},
                            [&](std::string_view word) { return line.find(word) != std::string_view::npos; })) {
      fallback.emplace_back(line);
    }
    if (feed == std::string::npos) break;
    begin = feed + 1;
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (std::size_t r = 0; r < rules.size(); ++r) {
    if (!kept[r].empty()) out.emplace_back(fmt::format("{}-{}", rules[r].id, out.size()), kept[r]);
  }
  if (out.empty() && !fallback.empty()) out.emplace_back("unknown-0", fallback);
  return out;
}

std::vector<std::pair<std::string, std::vector<std::string>>> kept_by(const std::vector<DiagnosticFinding>& findings) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& f : findings) out.emplace_back(f.id, f.relatedLines);
  return out;
}

// Lines made of pieces that hit and nearly hit the rules, the fallback words and the masks: phrases
// in mixed case, broken by a line feed or a changed letter, hidden by a mask, the Unicode letters
// that case folding makes one with "k" and "s", Korean text, ill-formed bytes, CR LF, and long lines.
std::string crafted_log(std::mt19937& random, std::size_t lines, bool well_formed) {
  const std::vector<std::string> pieces = {
      "[12:00:00] [Server thread/INFO]: ", "Player joined the game", "Address already in use", "BIND FAILED",
      "bind faile", "UnsupportedClassVersionError", "compiled by a more recent version", "java.lang.OutOfMemoryError",
      "Java Heap Space", "gc overhead limit exceeded", "Failed to load plugin", "could not LOAD plugin",
      "Error occurred while enabling", "Missing required mod", "Incompatible mod set", "Mod loading error", "MiXiN",
      "mixi", "n", "EULA", "eul", "eula.txt", "eula\ntxt", "Can't keep up!", "Can't keep up", "server overloaded",
      "\xE2\x84\xAA", "Can't \xE2\x84\xAA" "eep up!", "\xC5\xBF" "erver overloaded", "ERROR", "Error", "WARN", "Warn",
      "Exception", "Caused by", "Caused\nby", "10.0.0.1", "1.2.3.4.5", "token=EULA", "password=Mixin", "secret=x",
      "/home/Mixin/server.jar", "/home/kim", "C:\\Users\\Mixin\\x", "c:\\users\\kim", "플레이어 접속", "서버 과부하",
      "\r", "\r\n", "\n", "\n", " ", "x", "", "uP!", "p!", "oad", "dd", "xc", "RR", "WA", "Ca"};
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    std::size_t count = random() % 6;
    for (std::size_t k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
    if (random() % 200 == 0) text += std::string(40'000 + random() % 30'000, 'a') + pieces[random() % pieces.size()];
    if (!well_formed && random() % 50 == 0) text += "\xff\xc5";
    text += random() % 4 == 0 ? "\r\n" : "\n";
  }
  if (random() % 2) text += pieces[random() % pieces.size()];  // a last line without a line feed
  return text;
}

TEST(LogDiagnosis, KeepsWhatAPlainScanOfTheWholeTextKeeps) {
  std::mt19937 random(43);
  for (int round = 0; round < 60; ++round) {
    // Few lines keep the first-eight limits from hiding a fault; many reach them.
    const std::string text = crafted_log(random, round % 3 == 0 ? 400 : 40, round % 5 != 0);
    EXPECT_EQ(kept_by(analyze_log_text(text)), plain_findings(text)) << "round " << round;
  }

  // Read from a file in pieces and scanned on several threads, with lines on both sides of the
  // pieces' ends.
  const fs::path folder = testing_support::make_temp_dir("quellorin-diagnosis");
  for (int round = 0; round < 3; ++round) {
    std::string text;
    while (text.size() < (3u << 20)) {
      text += crafted_log(random, 1, true);
      text += std::string(random() % 90'000, 'z') + "\n";
    }
    testing_support::write_file(folder / "latest.log", text);
    auto from_file = diagnostics::analyze_log_file(folder / "latest.log");
    ASSERT_TRUE(from_file) << from_file.error();
    EXPECT_EQ(kept_by(*from_file), plain_findings(text)) << "round " << round;
  }
  fs::remove_all(folder);
}

// The quick search for the rules' lines compares ASCII letters in either case and knows only two
// other characters that Unicode case folding makes one with a letter of a rule; this holds it to that.
TEST(LogDiagnosis, OnlyTheKelvinSignAndTheLongSFoldToTheRulesLetters) {
  std::string letters;
  for (const auto& rule : diagnostics::diagnostic_rules()) {
    for (char c : rule.pattern) {
      if (std::isalpha(static_cast<unsigned char>(c)) && letters.find(c) == std::string::npos) letters += c;
    }
    // The rules are fixed phrases: what the quick search reads from them.
    EXPECT_TRUE(common::Regex::compile(R"(^(?:[A-Za-z0-9 '!]|\\\.)+(?:\|(?:[A-Za-z0-9 '!]|\\\.)+)*$)")->matches_anywhere(rule.pattern))
        << rule.pattern;
  }
  std::string every_character;
  for (std::uint32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) utf8::append(every_character, c);
  }
  auto pattern = common::Regex::compile("(?i)[" + letters + "]");
  ASSERT_TRUE(pattern);
  std::vector<std::string> folding;
  common::MatchSteps steps(*pattern, every_character);
  while (auto match = steps.next()) folding.emplace_back(every_character.substr(match->begin, match->end - match->begin));
  EXPECT_EQ(folding, (std::vector<std::string>{"\xC5\xBF", "\xE2\x84\xAA"}));
}

// The commands, through the headless driver.
TEST(LogDiagnosisThroughTheDriver, ReadsTheLatestLogAndReportsInsideCrashReportsOnly) {
  testing_support::RuntimeHome home;
  ServerInstance server = home.add_server("alpha", "done\n");
  const fs::path folder = server.path;
  testing_support::HeadlessSession driver;
  auto call = [&](const std::string& command, json args) {
    args["serverId"] = "alpha";
    auto line = driver.wait_for_reply(driver.call(command, args.dump()));
    return line ? json::parse(*line) : json{{"error", "no reply"}};
  };

  auto missing = call("analyze_latest_log", json::object())["reply"];
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0]["id"], "missing-latest-log");
  EXPECT_EQ(missing[0]["type"], "missing_file");
  EXPECT_EQ(missing[0]["severity"], "낮음");
  EXPECT_EQ(missing[0]["relatedLines"], json::array());

  testing_support::write_file(folder / "logs" / "latest.log",
                              "[12:00:00] [Server thread/INFO]: Starting\r\n"
                              "[12:00:01] [Server thread/WARN]: **** FAILED TO BIND TO PORT! Address already in use\r\n");
  auto latest = call("analyze_latest_log", json::object())["reply"];
  ASSERT_EQ(latest.size(), 1u);
  EXPECT_EQ(latest[0]["id"], "port_conflict-0");
  EXPECT_EQ(latest[0]["relatedLines"],
            json::array({"[12:00:01] [Server thread/WARN]: **** FAILED TO BIND TO PORT! Address already in use"}));

  EXPECT_EQ(call("analyze_crash_report", {{"reportPath", "crash.txt"}})["error"], "crash-reports 폴더를 찾을 수 없습니다.");
  const fs::path reports = folder / "crash-reports";
  testing_support::write_file(reports / "old" / "crash-2024.txt", "java.lang.OutOfMemoryError: Java heap space\n");
  testing_support::write_file(reports / "legacy.txt", std::string("\xbf\xc0\xb7\xf9 ERROR", 10));  // EUC-KR
  testing_support::write_file(folder / "outside.txt", "ERROR outside\n");
  auto nested = call("analyze_crash_report", {{"reportPath", "old/crash-2024.txt"}});
  ASSERT_TRUE(nested.contains("reply")) << nested;
  EXPECT_EQ(nested["reply"][0]["id"], "out_of_memory-0");
  auto absolute = call("analyze_crash_report", {{"reportPath", (reports / "old" / "crash-2024.txt").string()}});
  EXPECT_EQ(absolute["reply"], nested["reply"]);

  const std::string inside_only = "서버의 crash-reports 폴더 안에 있는 파일만 분석할 수 있습니다.";
  for (const std::string& path : {std::string("../outside.txt"), (folder / "outside.txt").string(), std::string("."),
                                  reports.string(), std::string("old")}) {
    EXPECT_EQ(call("analyze_crash_report", {{"reportPath", path}})["error"], inside_only) << path;
  }
  EXPECT_EQ(call("analyze_crash_report", {{"reportPath", "nothing.txt"}})["error"], "선택한 충돌 보고서를 찾을 수 없습니다.");
  EXPECT_EQ(call("analyze_crash_report", {{"reportPath", "legacy.txt"}})["error"], "stream did not contain valid UTF-8");
  auto unknown = driver.wait_for_reply(driver.call("analyze_latest_log", R"({"serverId":"nobody"})"));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(json::parse(*unknown)["error"], "서버를 찾을 수 없습니다.");
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
