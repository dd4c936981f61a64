#include "commands/diagnostics/log_diagnosis.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <thread>
#include <vector>
#include <filesystem>
#include <optional>
#include <ranges>
#include <system_error>
#include <utility>

#include "commands/models/server_instance.h"
#include "commands/models/stored_file.h"
#include "commands/server/console.h"
#include "commands/storage/registry.h"
#include "common/parallel.h"
#include "common/phrase_lines.h"
#include "common/regex.h"
#include "common/try.h"
#include "common/utf8.h"

namespace diagnostics {
namespace fs = std::filesystem;
namespace {

bool digit_byte(char c) { return (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80; }

// A mask's cheap test: the position of the next spot from `from` on that every match of the mask
// holds, or npos. Non-ASCII digits and letters are bytes of 0x80 and above in UTF-8.
std::size_t next_drive_path(std::string_view text, std::size_t from) { return text.find(":\\", from); }
std::size_t next_drive_url(std::string_view text, std::size_t from) { return text.find(":/", from); }
std::size_t next_home_path(std::string_view text, std::size_t from) {
  return std::min(text.find("/home/", from), text.find("/Users/", from));
}
std::size_t next_dotted_digits(std::string_view text, std::size_t from) {
  for (std::size_t at = text.find('.', from); at != std::string_view::npos; at = text.find('.', at + 1)) {
    if (at > 0 && at + 1 < text.size() && digit_byte(text[at - 1]) && digit_byte(text[at + 1])) return at;
  }
  return std::string_view::npos;
}
std::size_t next_setting(std::string_view text, std::size_t from) {
  // The names end in n (token), t (secret), d (password, passwd) or y (api key).
  for (std::size_t at = text.find('=', from); at != std::string_view::npos; at = text.find('=', at + 1)) {
    if (at > 0 && std::string_view("nNtTdDyY").find(text[at - 1]) != std::string_view::npos) return at;
  }
  return std::string_view::npos;
}

// The masks, in the order they are applied.
struct Mask {
  const char* pattern;
  const char* replacement;
  std::size_t (*next_candidate)(std::string_view text, std::size_t from);
};
const std::array<Mask, 5> kMasks = {{
    {R"((?i)([A-Z]:\\Users\\)([^\\\s]+)(\\[^\s]*)?)", R"($1<사용자>\...)", &next_drive_path},
    // Java writes Windows paths with forward slashes too, also inside URLs ("file:/C:/Users/…",
    // the mixin banner's "union:/C:/Users/…").
    {R"((?i)([A-Z]:/Users/)([^/\s]+)(/[^\s]*)?)", "$1<사용자>/...", &next_drive_url},
    // The home folders of Linux and macOS. A Windows folder masked above comes out of this unchanged.
    {R"((/home/|/Users/)([^/\s]+)(/[^\s]*)?)", "$1<사용자>/...", &next_home_path},
    // A dotted number that stands in a version range, right after "[" or "(" and right before ",",
    // "]" or ")" (Forge's "jei@[4.14.3.242,)"), is no address.
    {R"((?<![\[(])\b(?:\d{1,3}\.){3}\d{1,3}\b|\b(?:\d{1,3}\.){3}\d{1,3}\b(?![,\])]))", "<IP>", &next_dotted_digits},
    {R"((?i)\b(token|secret|password|passwd|api[_-]?key)=([^\s]+))", "$1=<마스킹됨>", &next_setting},
}};

// The patterns are constants of this file and always compile; each is compiled once and may be
// searched from several threads at once.
const std::vector<common::Regex>& mask_patterns() {
  static const std::vector<common::Regex> patterns = [] {
    std::vector<common::Regex> out;
    for (const Mask& mask : kMasks) out.push_back(*common::Regex::compile(mask.pattern));
    return out;
  }();
  return patterns;
}

const std::vector<common::Regex>& rule_patterns() {
  static const std::vector<common::Regex> patterns = [] {
    std::vector<common::Regex> out;
    for (const DiagnosticRule& rule : diagnostic_rules()) {
      out.push_back(*common::Regex::compile(fmt::format("(?i){}", rule.pattern)));
    }
    return out;
  }();
  return patterns;
}

// Every rule at once: a line that one of them matches is a line that this matches.
const common::Regex& any_rule_pattern() {
  static const common::Regex pattern = [] {
    std::string alternatives;
    for (const DiagnosticRule& rule : diagnostic_rules()) {
      alternatives += fmt::format("{}(?:{})", alternatives.empty() ? "" : "|", rule.pattern);
    }
    return *common::Regex::compile("(?i)" + alternatives);
  }();
  return pattern;
}

constexpr std::array<std::string_view, 5> kFallbackWords = {"ERROR", "WARN", "Exception", "Caused by",
                                                            // the JVM's own words when it cannot start
                                                            "Error occurred during initialization of VM"};

// The end of the pattern's atom that starts at `at`: an escape, a bracket class, a whole group, or
// one character.
std::size_t atom_end(std::string_view pattern, std::size_t at) {
  const std::size_t size = pattern.size();
  if (pattern[at] == '\\') return std::min(at + 2, size);
  if (pattern[at] == '[') {
    std::size_t i = at + 1;
    if (i < size && pattern[i] == '^') ++i;
    if (i < size && pattern[i] == ']') ++i;  // a "]" first stands for itself
    while (i < size && pattern[i] != ']') i += pattern[i] == '\\' ? 2 : 1;
    return std::min(i + 1, size);
  }
  if (pattern[at] == '(') {
    std::size_t i = at + 1;
    while (i < size && pattern[i] != ')') i = atom_end(pattern, i);
    return std::min(i + 1, size);
  }
  return at + 1;
}

// The end of the quantifiers ("?", "*", "+", "{m,n}") that follow an atom ending at `at`.
std::size_t quantifiers_end(std::string_view pattern, std::size_t at) {
  while (at < pattern.size()) {
    if (std::string_view("?*+").contains(pattern[at])) {
      ++at;
    } else if (pattern[at] == '{') {
      at = std::min(pattern.find('}', at), pattern.size() - 1) + 1;
    } else {
      break;
    }
  }
  return at;
}

// The character that an atom stands for when it is one fixed character: a plain character or an
// escaped punctuation mark ("\.", "\("); not ".", "^", "$", a class, a group or "\b", "\S", "\d".
std::optional<char> fixed_character(std::string_view atom) {
  if (atom.size() == 1 && !std::string_view(".^$|").contains(atom[0])) return atom[0];
  if (atom.size() == 2 && atom[0] == '\\' && !std::isalnum(static_cast<unsigned char>(atom[1]))) return atom[1];
  return std::nullopt;
}

// The lines that a rule or a fallback word could keep, found in one quick pass so that the masks and
// the rules see only those: for each alternative of a rule, the phrase that every match of it holds.
// A line is kept for what its masked text holds; masking only replaces text by constants that begin
// with "<" and end in ">" or "...", and no phrase holds those or begins with ".", "/" or "\\", so a
// line without a phrase before masking has none after.
const common::PhraseLines& candidate_lines() {
  static const common::PhraseLines lines = [] {
    std::vector<common::Phrase> phrases;
    for (const DiagnosticRule& rule : diagnostic_rules()) {
      for (std::string& phrase : fixed_phrases(rule.pattern)) phrases.push_back({std::move(phrase), true});
    }
    for (std::string_view word : kFallbackWords) phrases.push_back({std::string(word), false});
    // Unicode case folding, which the rules use, makes the Kelvin sign one with "k" and the long s
    // one with "s": a line holding either goes to the rules as well.
    phrases.push_back({"\xE2\x84\xAA", false});
    phrases.push_back({"\xC5\xBF", false});
    // Pieces seldom seen in a server's log outside the phrases themselves, chosen so that many
    // phrases share one: the quick pass compares up to 32 pairs at a time (31 are in use).
    return common::PhraseLines(std::move(phrases),
                               {"rr", "ug", "xc", "dc", "fm", "xi", "gc", "eu", "p!", "cc", "qu", "dd", "mp", "ja", "od", "oa",
                                "bi", "RR", "WA", "Ca", "gh", "ep", "ua", "g!", "ab", "ll", "nl", "ip", "sh", "ck", "::"});
  }();
  return lines;
}

// The line around byte `at` of the text: from after the line feed before it to its own line feed
// (or the end), without a carriage return directly before that line feed. `next` is where the
// following line begins.
struct LineSpan {
  std::string_view line;
  std::size_t next = 0;
};
LineSpan line_at(std::string_view text, std::size_t at) {
  std::size_t begin = 0;
  if (at > 0) {
    std::size_t feed = text.rfind('\n', at - 1);
    if (feed != std::string_view::npos) begin = feed + 1;
  }
  std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return {text.substr(begin), text.size()};
  std::size_t next = end + 1;
  if (end > begin && text[end - 1] == '\r') --end;
  return {text.substr(begin, end - begin), next};
}

DiagnosticFinding finding_of(const DiagnosticRule& rule, std::size_t position, std::vector<std::string> lines) {
  DiagnosticFinding finding;
  finding.id = fmt::format("{}-{}", rule.id, position);
  finding.severity = rule.severity;
  finding.type = rule.id;
  finding.summary = rule.summary;
  finding.cause = rule.cause;
  finding.impact = rule.impact;
  finding.solution = rule.solution;
  finding.recommendation = rule.recommendation;
  finding.relatedLines = std::move(lines);
  return finding;
}

const DiagnosticRule kUnknownFinding = {
    "", "보통", "unknown", "알 수 없는 오류가 감지되었습니다.", "규칙에 정확히 맞지는 않지만 오류 또는 경고 로그가 있습니다.",
    "일부 기능이 제대로 동작하지 않을 수 있습니다.", "관련 로그 줄 주변의 모드, 플러그인, 파일 경로를 확인하세요.",
    "최근 변경한 파일을 되돌려 비교하거나 최신 로그 전체를 다시 분석하세요."};

DiagnosticFinding missing_log_finding() {
  DiagnosticFinding finding = finding_of({"", "낮음", "missing_file", "latest.log 파일이 아직 없습니다.",
                                          "서버를 한 번도 실행하지 않았거나 logs 폴더가 비어 있습니다.",
                                          "현재는 자동 로그 분석을 할 수 없습니다.", "서버를 실행한 뒤 다시 분석하세요.",
                                          "콘솔 페이지에서 서버를 먼저 시작해보세요."},
                                         0, {});
  finding.id = "missing-latest-log";
  return finding;
}

// Wordings for which some texts of their rule are untrue: when every line a finding keeps holds
// one, or says nothing either way, the finding says these instead (an empty text keeps the rule's).
struct TextVariant {
  std::string_view rule_id;
  std::string_view pattern;  // matched with "(?i)" in front
  std::string_view neutral;  // the same; lines of the rule that name no reason (empty: none)
  std::string_view summary, cause, solution, recommendation;
};
const std::array<TextVariant, 3> kTextVariants = {{
    // The address in server-ip is not one of this PC's: no port is busy. The bare bind failure
    // lines come with the exception that names the reason.
    {"port_conflict", "Can(not|'t) assign requested address", "FAILED TO BIND TO PORT|Can't bind to |Could not bind to host ",
     "server.properties의 server-ip를 이 PC에서 쓸 수 없습니다.",
     "server.properties의 server-ip에 이 PC의 주소가 아닌 주소가 적혀 있습니다.",
     "server-ip를 비우거나 이 PC의 주소로 고치세요.", "server-ip를 비워 두면 이 PC의 모든 주소로 접속을 받습니다."},
    // A Java newer than the server core or its loader supports.
    {"java_version", "Only up to Java|AppClassLoader cannot be cast to", "", "",
     "서버 코어나 모드가 지원하는 Java 버전보다 높은 Java로 실행했습니다.", "", ""},
    // The JVM could not get the memory at all, heap or native: more than the PC (or a 32-bit Java)
    // can give.
    {"out_of_memory",
     "Could not reserve enough space for|insufficient memory for the Java Runtime Environment|Native memory allocation|"
     "os::commit_memory",
     "", "", "설정한 RAM이 이 PC나 32비트 Java가 내줄 수 있는 메모리보다 큽니다.", "RAM 설정을 낮추거나 64비트 Java를 사용하세요.", ""},
}};

// Each variant's pattern and its neutral pattern (none when empty).
struct VariantPatterns {
  common::Regex pattern;
  std::optional<common::Regex> neutral;
};
const std::vector<VariantPatterns>& variant_patterns() {
  static const std::vector<VariantPatterns> patterns = [] {
    std::vector<VariantPatterns> out;
    for (const TextVariant& variant : kTextVariants) {
      std::optional<common::Regex> neutral;
      if (!variant.neutral.empty()) neutral = *common::Regex::compile(fmt::format("(?i){}", variant.neutral));
      out.push_back({*common::Regex::compile(fmt::format("(?i){}", variant.pattern)), std::move(neutral)});
    }
    return out;
  }();
  return patterns;
}

// True when `path` is `folder` or lies below it, compared by whole components.
bool lies_under(const fs::path& path, const fs::path& folder) {
  auto [folder_end, path_it] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end();
}

}  // namespace

const std::vector<DiagnosticRule>& diagnostic_rules() {
  // Each rule holds the texts that the server software itself prints for its problem, as its sources
  // write them: vanilla and the Bukkit line (Paper, Folia, Purpur, Spigot), Velocity, BungeeCord and
  // Waterfall, Forge and NeoForge FML of each generation, Fabric and Quilt Loader, Sponge, and the
  // JVM. A text that ordinary start-ups print as well (banners, debug lines, a watchdog's early
  // warning) is never one of them. Where each wording comes from: the table in the README.
  static const std::vector<DiagnosticRule> rules = {
      // The bind failure without its reason ("FAILED TO BIND TO PORT", the proxies' own lines) counts
      // as well; the texts follow the reason where one is given.
      {"Address already in use|bind failed|Can(not|'t) assign requested address|FAILED TO BIND TO PORT|Can't bind to |"
       "Could not bind to host ",
       "높음", "port_conflict", "포트가 이미 사용 중입니다.", "다른 프로그램이나 이전 서버 프로세스가 같은 포트를 사용 중입니다.",
       "서버가 시작되지 않거나 외부 접속을 받을 수 없습니다.",
       "네트워크 검사에서 사용 가능한 포트를 찾은 뒤 server.properties의 server-port를 바꾸세요.",
       "기본 포트 25565를 쓰는 다른 서버가 켜져 있는지 먼저 확인하세요."},
      {"UnsupportedClassVersionError|compiled by a more recent version|Unsupported Java detected|"
       "requires running the server with Java|AppClassLoader cannot be cast to (class )?java\\.net\\.URLClassLoader|"
       "requires version .* of (java[ ,!]|'.*' \\(java\\))|depends (on )?'?java[ ',!<=>]",
       "치명적", "java_version", "Java 버전이 맞지 않습니다.",
       "서버 코어나 모드가 요구하는 Java 버전보다 낮은 Java로 실행했습니다.", "서버가 즉시 종료되거나 모드 로딩이 실패합니다.",
       "Java 관리에서 권장 Java를 선택하고 서버 실행 Java 경로를 변경하세요.",
       "Minecraft 26.1 이상은 Java 25, 1.20.5~1.21.11은 Java 21을 확인하세요."},
      {"OutOfMemoryError|Java heap space|GC overhead limit exceeded|Could not reserve enough space for (\\S+ )?object heap|"
       "insufficient memory for the Java Runtime Environment|Native memory allocation \\((malloc|mmap|mprotect)\\) failed|"
       "os::commit_memory\\(.*\\) failed",
       "치명적", "out_of_memory", "메모리가 부족합니다.", "할당한 RAM이 서버, 월드, 모드 수에 비해 부족합니다.",
       "서버가 멈추거나 강제 종료될 수 있습니다.", "RAM 설정을 늘리고 불필요한 모드나 플러그인을 줄이세요.",
       "소규모 Paper 서버는 2~4GB, 모드 서버는 6GB 이상부터 확인하세요."},
      // Both plugin loaders of the Bukkit line (Paper's own since 1.19.3), the proxies' and Sponge's.
      {"Failed to load plugin|Could not load plugin|Error occurred while enabling|Could not load '.*' in (folder )?'|"
       "UnknownDependencyException|InvalidPluginException|InvalidDescriptionException|Error loading plugin|"
       "Error preparing plugin context|Ambiguous plugin name|cannot load a plugin from it|"
       "Server jars do not belong in the plugin folder|Unable to load plugin|Can't load plugin|"
       "Can't create module for plugin|Can't create plugin|"
       "\\(required by .*\\) is unavailable|Circular dependency detected|Exception encountered when loading plugin|"
       "SPONGE PLUGINS FAILED TO LOAD|The following plugins (are missing dependencies|require different version|"
       "threw exceptions when being created|are not loading because they depend on)",
       "높음", "plugin_error", "플러그인 로딩 실패입니다.", "플러그인 버전, 의존성, 서버 코어 호환성이 맞지 않습니다.",
       "해당 플러그인의 기능이 동작하지 않거나 서버 시작이 중단될 수 있습니다.",
       "플러그인 버전과 요구 의존성을 확인하고 plugins 폴더를 정리하세요.", "최근 추가한 플러그인을 먼저 빼고 다시 실행해보세요."},
      // Mixin failures only: every modded server prints "Mixin" in its banner, its agent's lines
      // and the tags of every stack frame. A requirement on Java is the Java rule's; FML's and
      // Fabric's own range words tell a mod's requirement from the rest.
      {"Missing required mod|Incompatible mod set|Mod loading error|Mixin apply (for mod \\S+ )?failed|MixinApplyError|"
       "InvalidMixinException|MixinTransformerError|mixin\\.transformer\\.throwables|Mixin transformation of \\S+ failed|"
       "Missing or unsupported mandatory dependencies|Mod ID: '.*', .*Actual version: '|MissingModsException|"
       "Missing Mods:|Incompatible mods found!|requires .* of .*, which is missing!|"
       "Mod .* requires \\S+ (.* or (above|below)|any|above |below |between )|Currently, \\S+ is not installed|"
       "Mod .* only supports |Mod .* is incompatible with |has failed to load correctly|has class loading errors|"
       "encountered an error (during the .* event phase|while dispatching the )|is not a valid mod file|"
       "File .* is (a|for) .* and cannot be loaded|is an incompatible version of OptiFine|is present in multiple files|"
       "Detected a mod dependency cycle|requested conflicting versions of|needs language provider|"
       "Mod loading failures have occurred|Loading errors encountered|does not wish to run in Minecraft version|"
       "requires mods? .* to be available|Found a duplicate mod|A dependency cycle was detected|"
       "requires .* of (mod '.*' \\(.*\\)|'.*' \\((minecraft|fabricloader)\\)), but only the wrong version|"
       "requires .* of .*, which is disabled for this environment|"
       "Unmet dependency listing|Some of your mods are incompatible with the game or each other|"
       "Mods share ID with builtin mod|requires .* of .*, but only (a )?different versions? (is|are) present|Duplicate mod: ",
       "높음", "mod_conflict", "모드 의존성 또는 버전 충돌입니다.",
       "필수 모드가 없거나 Minecraft 버전과 로더가 맞지 않는 파일이 들어 있습니다.",
       "서버가 시작되지 않거나 접속 중 오류가 발생합니다.",
       "모드 관리에서 서버 버전과 loader가 일치하는 파일만 다시 설치하세요.",
       "modpack-lock.json과 mods 폴더를 비교해 누락된 파일을 찾으세요."},
      {"EULA|eula\\.txt", "치명적", "eula", "EULA 동의가 필요합니다.", "eula.txt에 eula=true가 저장되어 있지 않습니다.",
       "Minecraft 서버가 시작을 거부합니다.", "자동 해결에서 EULA 동의 처리를 실행하세요.",
       "EULA 내용을 확인한 뒤 동의 처리하세요."},
      // A main thread stalled past a watchdog's limit counts only in the failure's own form: Paper's
      // early dumps ("has not responded for") come during ordinary slow moments too.
      {"Can't keep up!|server overloaded|The server has stopped responding!|A single server tick took .* seconds|"
       "Considering it to be crashed|Description: Watching Server",
       "보통", "performance", "서버 성능이 부족하거나 렉이 발생 중입니다.",
       "CPU 부하, 디스크 I/O, 뷰 거리, 모드/플러그인 부하가 원인일 수 있습니다.", "틱 지연으로 게임 반응이 느려질 수 있습니다.",
       "view-distance와 simulation-distance를 낮추고 spark 같은 프로파일러를 사용하세요.", "RAM과 콘솔 로그를 함께 확인하세요."},
  };
  return rules;
}

std::vector<std::string> fixed_phrases(std::string_view pattern) {
  std::vector<std::string> phrases;
  std::string longest, run;
  auto end_run = [&] {
    if (run.size() > longest.size()) longest = run;
    run.clear();
  };
  for (std::size_t at = 0; at <= pattern.size();) {
    if (at == pattern.size() || pattern[at] == '|') {
      end_run();
      phrases.push_back(std::exchange(longest, {}));
      ++at;
      continue;
    }
    const std::size_t end = atom_end(pattern, at);
    const std::size_t next = quantifiers_end(pattern, end);
    // A quantified atom may be missing or repeated: the run of fixed text ends before it.
    auto fixed = next == end ? fixed_character(pattern.substr(at, end - at)) : std::nullopt;
    if (fixed) {
      run += *fixed;
    } else {
      end_run();
    }
    at = next;
  }
  return phrases;
}

namespace {

// No mask can match across a line feed, and a line feed is neither a word character nor white
// space that a mask keeps, so masking the lines that pass the mask's cheap test one by one gives
// the text that masking the whole text would. Nothing when no line changed.
std::optional<std::string> apply_mask(std::string_view text, const common::Regex& pattern, const Mask& mask) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  std::size_t from = 0;
  for (std::size_t at; (at = mask.next_candidate(text, from)) != std::string_view::npos;) {
    std::size_t begin = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    begin = begin == std::string_view::npos ? 0 : begin + 1;
    std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(begin, end - begin);
    // The replacements are constants naming only groups that exist, so replacing cannot fail.
    auto replaced = pattern.replace_all(line, mask.replacement);
    if (replaced && *replaced != line) {
      if (!out) {
        out.emplace();
        out->reserve(text.size() + text.size() / 16);
      }
      out->append(text.substr(copied, begin - copied));
      out->append(*replaced);
      copied = end;
    }
    if (end >= text.size()) break;
    from = end + 1;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

// The masked text: `text` itself when nothing was masked, else `storage`.
std::string_view mask_into(std::string_view text, std::string& storage) {
  const auto& patterns = mask_patterns();
  for (std::size_t i = 0; i < kMasks.size(); ++i) {
    if (auto masked = apply_mask(text, patterns[i], kMasks[i])) {
      storage = std::move(*masked);
      text = storage;
    }
  }
  return text;
}

// What the scan of a log keeps: the first eight lines of each rule and of the fallback words.
// The text may come in pieces of whole lines; the result is that of the whole text.
class LogScan {
 public:
  LogScan() : kept_(diagnostic_rules().size()) {}

  void feed(std::string_view lines) {
    std::string picked, storage;
    const std::string_view masked = mask_into(candidate_lines().select(lines, picked), storage);
    scan_rules(masked);
    scan_fallback(masked);
  }

  // Takes the lines of a scan of the text that follows this one's, as a scan of both would have
  // kept them.
  void append(LogScan&& later) {
    for (std::size_t r = 0; r < kept_.size(); ++r) {
      for (std::string& line : later.kept_[r]) {
        if (full(r)) break;
        kept_[r].push_back(std::move(line));
      }
    }
    for (std::string& line : later.fallback_) {
      if (fallback_.size() >= kMaxRelatedLines) break;
      fallback_.push_back(std::move(line));
    }
  }

  std::vector<DiagnosticFinding> findings() {
    std::vector<DiagnosticFinding> findings;
    for (std::size_t i = 0; i < kept_.size(); ++i) match_diagnostic_rule(findings, i, std::move(kept_[i]));
    if (findings.empty() && !fallback_.empty()) findings.push_back(finding_of(kUnknownFinding, 0, std::move(fallback_)));
    return findings;
  }

 private:
  bool full(std::size_t r) const { return kept_[r].size() >= kMaxRelatedLines; }

  // One search for all rules finds the lines that any of them matches, as long as none has its
  // eight (after that the full one would stop at every line of its own); then the open rules go
  // on alone.
  void scan_rules(std::string_view text) {
    const auto& rules = rule_patterns();
    std::size_t from = 0;
    bool one_full = std::ranges::any_of(std::views::iota(std::size_t{0}, rules.size()), [&](auto r) { return full(r); });
    while (!one_full && from < text.size()) {
      auto match = any_rule_pattern().search(text, from);
      if (!match) return;
      LineSpan span = line_at(text, match->begin);
      for (std::size_t r = 0; r < rules.size(); ++r) {
        if (full(r) || !rules[r].matches_anywhere(span.line)) continue;
        kept_[r].emplace_back(span.line);
        one_full = one_full || full(r);
      }
      from = span.next;
    }
    for (std::size_t r = 0; r < rules.size(); ++r) {
      for (std::size_t at = from; !full(r) && at < text.size();) {
        auto match = rules[r].search(text, at);
        if (!match) break;
        LineSpan span = line_at(text, match->begin);
        kept_[r].emplace_back(span.line);
        at = span.next;
      }
    }
  }

  void scan_fallback(std::string_view text) {
    if (fallback_.size() >= kMaxRelatedLines) return;
    for (std::string& line : fallback_log_lines(text)) {
      if (fallback_.size() >= kMaxRelatedLines) break;
      fallback_.push_back(std::move(line));
    }
  }

  std::vector<std::vector<std::string>> kept_;
  std::vector<std::string> fallback_;
};

}  // namespace

std::string mask_log_text(std::string_view text) {
  std::string storage;
  return std::string(mask_into(text, storage));
}

void match_diagnostic_rule(std::vector<DiagnosticFinding>& findings, std::size_t rule_index,
                           std::vector<std::string> kept_lines) {
  if (kept_lines.empty()) return;
  const DiagnosticRule& rule = diagnostic_rules().at(rule_index);
  DiagnosticFinding finding = finding_of(rule, findings.size(), std::move(kept_lines));
  for (std::size_t v = 0; v < kTextVariants.size(); ++v) {
    const TextVariant& variant = kTextVariants[v];
    const VariantPatterns& patterns = variant_patterns()[v];
    auto says_variant = [&](const std::string& line) { return patterns.pattern.matches_anywhere(line); };
    auto says_nothing = [&](const std::string& line) { return patterns.neutral && patterns.neutral->matches_anywhere(line); };
    if (variant.rule_id != rule.id || !std::ranges::any_of(finding.relatedLines, says_variant) ||
        !std::ranges::all_of(finding.relatedLines,
                             [&](const std::string& line) { return says_variant(line) || says_nothing(line); })) {
      continue;
    }
    for (auto [text, replacement] : {std::pair{&finding.summary, variant.summary}, std::pair{&finding.cause, variant.cause},
                                     std::pair{&finding.solution, variant.solution},
                                     std::pair{&finding.recommendation, variant.recommendation}}) {
      if (!replacement.empty()) *text = replacement;
    }
  }
  findings.push_back(std::move(finding));
}

std::vector<std::string> fallback_log_lines(std::string_view text) {
  std::vector<std::string> lines;
  // The next place of each word from the current line on, searched again only once passed.
  std::array<std::size_t, kFallbackWords.size()> next{};
  for (std::size_t w = 0; w < kFallbackWords.size(); ++w) next[w] = text.find(kFallbackWords[w]);
  std::size_t from = 0;
  while (lines.size() < kMaxRelatedLines && from < text.size()) {
    std::size_t first = std::string_view::npos;
    for (std::size_t w = 0; w < kFallbackWords.size(); ++w) {
      if (next[w] != std::string_view::npos && next[w] < from) next[w] = text.find(kFallbackWords[w], from);
      first = std::min(first, next[w]);
    }
    if (first == std::string_view::npos) break;
    LineSpan span = line_at(text, first);
    lines.emplace_back(span.line);
    from = span.next;
  }
  return lines;
}

std::vector<DiagnosticFinding> analyze_log_text(std::string_view text) {
  LogScan scan;
  scan.feed(text);
  return scan.findings();
}

namespace {

// The scan of a file piece by piece on several cores: the reading thread hands each piece on, each
// worker scans its pieces, and the scans are joined in the pieces' order, which gives the lines a
// scan of the whole text keeps. At most a few pieces are in at a time and their buffers are used
// again, so memory stays flat.
class ParallelScan {
 public:
  ParallelScan() = default;
  ParallelScan(const ParallelScan&) = delete;
  ParallelScan& operator=(const ParallelScan&) = delete;

  // The buffer for the next piece.
  std::string feed(std::string piece) {
    // A file of one piece (most crash reports) starts no thread.
    if (first_) {
      first_ = false;
      joined_.append(scan_piece(piece));
      return piece;
    }
    while (pieces_.full()) join(pieces_.take());
    pieces_.put(std::move(piece));
    while (auto scanned = pieces_.take_ready()) join(std::move(*scanned));
    // A fresh buffer for every piece would be memory that the system must map and clear each time.
    std::string spare;
    if (!spare_.empty()) {
      spare = std::move(spare_.back());
      spare_.pop_back();
    }
    return spare;
  }

  // Waits for every piece; the joined scan.
  LogScan finish() {
    while (!pieces_.empty()) join(pieces_.take());
    return std::move(joined_);
  }

 private:
  struct Scanned {
    LogScan scan;
    std::string text;  // the piece's buffer, for a later piece
  };

  static unsigned workers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u) - 1; }

  static LogScan scan_piece(std::string_view text) {
    // A player's chat or a path in a legacy code page (common on Windows) must not cost the whole
    // diagnosis: such bytes read as U+FFFD. A piece ends at a line feed, so no sequence is cut.
    std::string repaired;
    if (!utf8::valid(text)) {
      repaired = utf8::sanitize(text);
      text = repaired;
    }
    LogScan scan;
    scan.feed(text);
    return scan;
  }

  void join(Scanned scanned) {
    joined_.append(std::move(scanned.scan));
    spare_.push_back(std::move(scanned.text));
  }

  bool first_ = true;
  LogScan joined_;
  std::vector<std::string> spare_;
  // Two pieces waiting for each worker beside the one it scans.
  common::OrderedPipeline<std::string, Scanned> pieces_{
      workers(), 3 * workers(), [](std::string& text, std::size_t, const std::atomic<bool>&) {
        LogScan scan = scan_piece(text);
        return Scanned{std::move(scan), std::move(text)};
      }};
};

}  // namespace

std::expected<std::vector<DiagnosticFinding>, std::string> analyze_log_file(const fs::path& path) {
  ParallelScan scan;
  auto read = stored_file::read_line_pieces(
      path, [&](std::string piece) -> std::optional<std::string> { return scan.feed(std::move(piece)); });
  LogScan joined = scan.finish();
  if (!read) return std::unexpected(std::move(read.error()));
  return joined.findings();
}

std::expected<std::vector<DiagnosticFinding>, std::string> analyze_latest_log(std::string_view server_id) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const fs::path latest = fs::path(server.path) / "logs" / "latest.log";
  // A start that failed before the server's logger ran (a wrong Java, a heap too large) leaves no
  // latest.log, or one from an earlier run: what it printed is in the console log of that start.
  const fs::path console = server::console_log_path(server.path);
  std::error_code ec;
  const auto latest_time = fs::last_write_time(latest, ec);
  const bool has_latest = !ec;
  const auto console_time = fs::last_write_time(console, ec);
  const bool has_console = !ec && fs::is_regular_file(fs::status(console, ec));
  if (has_console && (!has_latest || console_time > latest_time)) return analyze_log_file(console);
  if (!has_latest) return std::vector<DiagnosticFinding>{missing_log_finding()};
  return analyze_log_file(latest);
}

std::expected<std::vector<DiagnosticFinding>, std::string> analyze_crash_report(std::string_view server_id,
                                                                                std::string_view report_path) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const fs::path folder = fs::path(server.path) / "crash-reports";
  std::error_code ec;
  const fs::path real_folder = fs::canonical(folder, ec);
  if (ec) return std::unexpected(std::string("crash-reports 폴더를 찾을 수 없습니다."));
  const fs::path given(report_path);
  const fs::path real_report = fs::canonical(given.is_absolute() ? given : folder / given, ec);
  if (ec) return std::unexpected(std::string("선택한 충돌 보고서를 찾을 수 없습니다."));
  if (!lies_under(real_report, real_folder) || !fs::is_regular_file(fs::status(real_report, ec))) {
    return std::unexpected(std::string("서버의 crash-reports 폴더 안에 있는 파일만 분석할 수 있습니다."));
  }
  return analyze_log_file(real_report);
}

}  // namespace diagnostics
