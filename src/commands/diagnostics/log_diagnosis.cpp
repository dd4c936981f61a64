#include "commands/diagnostics/log_diagnosis.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <ranges>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "commands/diagnostics/log_trace.h"
#include "commands/models/server_instance.h"
#include "commands/models/stored_file.h"
#include "commands/server/console.h"
#include "commands/storage/beneath.h"
#include "commands/storage/registry.h"
#include "common/parallel.h"
#include "common/phrase_lines.h"
#include "common/regex.h"
#include "common/try.h"
#include "common/utf8.h"
#include "platform/folder_handle.h"

namespace diagnostics {
namespace fs = std::filesystem;
using platform::FolderHandle;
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
    // "]" or ")" (Forge's "jei@[4.14.3.242,)"), is no address, nor a version joined to a file's
    // name, with a letter, digit or "-" before it and ".jar" or ".zip" after it
    // ("Baubles-1.7.10-1.0.1.10.jar"). An address is a match that is neither.
    {R"(\b(?:(?<![\[(A-Za-z0-9-])(?:\d{1,3}\.){3}\d{1,3}\b|(?<![\[(])(?:\d{1,3}\.){3}\d{1,3}\b(?!\.(?:jar|zip)\b)|)"
     R"((?<![A-Za-z0-9-])(?:\d{1,3}\.){3}\d{1,3}\b(?![,\])])|(?:\d{1,3}\.){3}\d{1,3}\b(?![,\])]|\.(?:jar|zip)\b)))",
     "<IP>", &next_dotted_digits},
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

// The words of an exception line that holds no other phrase: an entry may begin with one (a crash
// report's exception, a linkage error printed by itself). "ClassNotFoundException" holds "Exception".
constexpr std::array<std::string_view, 5> kEntryWords = {"NoSuchMethodError", "NoClassDefFoundError",
                                                         "AbstractMethodError", "IncompatibleClassChangeError",
                                                         "InjectionError"};

// Paper's watchdog: its early dump counts once the server has started (its "Done" line stands
// before it), and the lines of a dump count where the log begins inside one.
constexpr std::string_view kDoneLine = "Done \\(.*\\)! For help, type ";
constexpr std::string_view kStoppedWatchdog = "The server has stopped responding!";
constexpr std::string_view kEarlyWatchdog = "The server has not responded for .* seconds! Creating thread dump";
constexpr std::string_view kWatchdogDump = "Server thread dump \\(Look for plugins here|Current Thread: Server thread";
// What the quick pass looks for in those lines: a text every match holds, at a rare pair.
constexpr std::array<std::string_view, 4> kWatchdogPhrases = {")! For help, type ", " seconds! Creating thread dump",
                                                              "Server thread dump (Look for plugins here",
                                                              "Current Thread: Server thread"};

// The lines that a rule, a fallback word, an entry or the watchdog could keep, found in one quick
// pass so that the masks and the rules see only those: for each alternative of a rule, the phrase
// that every match of it holds. A line is kept for what its masked text holds; masking only
// replaces text by constants that begin with "<" and end in ">" or "...", and no phrase holds those
// or begins with ".", "/" or "\\", so a line without a phrase before masking has none after.
const common::PhraseLines& candidate_lines() {
  static const common::PhraseLines lines = [] {
    std::vector<common::Phrase> phrases;
    for (const DiagnosticRule& rule : diagnostic_rules()) {
      for (std::string& phrase : fixed_phrases(rule.pattern)) phrases.push_back({std::move(phrase), true});
    }
    // Taken in either case where that lets them share a pair with the rules' phrases: a few more
    // lines for the fallback, which looks for its words in their own case.
    for (std::string_view word : kFallbackWords) {
      phrases.push_back({std::string(word), word != "WARN" && word != "Caused by"});
    }
    for (std::string_view word : kEntryWords) phrases.push_back({std::string(word), true});
    for (std::string_view phrase : kWatchdogPhrases) phrases.push_back({std::string(phrase), true});
    // Unicode case folding, which the rules use, makes the Kelvin sign one with "k" and the long s
    // one with "s": a line holding either goes to the rules as well.
    phrases.push_back({"\xE2\x84\xAA", false});
    phrases.push_back({"\xC5\xBF", false});
    // Pieces seldom seen in a server's log outside the phrases themselves, chosen so that many
    // phrases share one: the quick pass compares up to 32 pairs at a time (all 32 are in use; a
    // phrase that holds none of these takes its first two bytes, one more pair of its own).
    return common::PhraseLines(std::move(phrases),
                               {"rr", "ug", "xc", "dc", "fm", "xi", "gc", "eu", "p!", "cc", "qu", "dd", "mp", "ja", "od", "oa",
                                "bi", "RR", "WA", "Ca", "gh", "ep", "ua", "g!", "ab", "ll", "nl", "ip", "sh", "ck", "::",
                                "yp", "pa", "-m", "ie"});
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

// The plugin loaders' texts: a plugin that failed to load or enable.
constexpr std::string_view kPluginLoadPattern =
    "Failed to load plugin|Could not load plugin|Error occurred while enabling|Could not load '.*' in (folder )?'|"
    "UnknownDependencyException|InvalidPluginException|InvalidDescriptionException|Error loading plugin|"
    "Error preparing plugin context|Ambiguous plugin name|cannot load a plugin from it|"
    "Server jars do not belong in the plugin folder|Unable to load plugin|Can't load plugin|"
    "Can't create module for plugin|Can't create plugin|"
    "\\(required by .*\\) is unavailable|Circular dependency detected|Exception encountered when loading plugin|"
    "SPONGE PLUGINS FAILED TO LOAD|The following plugins (are missing dependencies|require different version|"
    "threw exceptions when being created|are not loading because they depend on)|"
    "Error occurred \\(in the plugin loader\\) while enabling";
// A plugin's exception while the server runs: an event handler's, a scheduled task's, a command's,
// a command of a disabled plugin, on disabling; the proxies' event managers.
constexpr std::string_view kPluginRunPattern =
    "Could not pass event .* to |Task #[0-9]+ for .* generated an exception|"
    "Plugin .* generated an exception while executing task|Unhandled exception executing command '|"
    "Unhandled exception during tab completion for command '|Cannot execute .* - plugin is disabled|"
    "Error occurred while disabling |Couldn't pass .* to |Error dispatching event .* to listener ";

// A client's class that a dedicated server lacks: loading it fails with these texts. Mixin's
// optional targets and mods' own checks probe for such classes on every start of a healthy server,
// so they count only where the server did not start after them (no "Done" line follows).
constexpr std::string_view kClientClassPattern =
    "Cannot load (class|package) .* in environment type |Attempted to load class .* for invalid (dist|side) ";

// A bind failure that is a plugin's own listener (a map's web server, a proxy plugin's UDP port):
// the port taken is the plugin's, which no change of the server's port mends.
constexpr std::string_view kPluginPortSummary = "플러그인이 쓰려는 포트를 다른 프로그램이 사용 중입니다.";
constexpr std::string_view kPluginPortSolution = "플러그인 설정에서 포트를 바꾸거나 그 포트를 쓰는 프로그램을 종료하세요.";

// The lines that head a mod loader's report and name no mod: Fabric's and Quilt's resolver, FML's
// dependency screen and loading errors, a crash report's description. They are a mod's problem only
// beside a line that names one; beside the Java rule's finding alone they head the report of a
// requirement on Java.
constexpr std::string_view kModReportHeaders =
    "Incompatible mods found!|Some of your mods are incompatible with the game or each other|Unmet dependency listing|"
    "Incompatible mod set|Missing or unsupported mandatory dependencies|Loading errors encountered|"
    "Mod loading failures have occurred|Mod loading error";

// The mod rule's texts that name a mod's own problem: a requirement, a conflict, a failure.
const std::string& mod_reason_pattern() {
  static const std::string pattern = std::string(
      "Missing required mod|Mixin apply (for mod \\S+ )?failed|MixinApplyError|"
      "InvalidMixinException|MixinTransformerError|mixin\\.transformer\\.throwables|Mixin transformation of \\S+ failed|"
      "Mod ID: '.*', .*Actual version: '|MissingModsException|Missing Mods:|requires .* of .*, which is missing!|"
      "Mod .* requires \\S+ (.* or (above|below)|any|above |below |between )|Currently, \\S+ is not installed|"
      "Mod .* only supports |Mod .* is incompatible with |has failed to load correctly|has class loading errors|"
      "encountered an error (during the .* event phase|while dispatching the )|is not a valid mod file|"
      "File .* is (a|for) .* and cannot be loaded|is an incompatible version of OptiFine|is present in multiple files|"
      "Detected a mod dependency cycle|requested conflicting versions of|needs language provider|"
      "does not wish to run in Minecraft version|"
      "requires mods? .* to be available|Found a duplicate mod|A dependency cycle was detected|"
      "requires .* of (mod '.*' \\(.*\\)|'.*' \\((minecraft|fabricloader)\\)), but only the wrong version|"
      "requires .* of .*, which is disabled for this environment|"
      "Mods share ID with builtin mod|requires .* of .*, but only a different version is present|"
      "requires .* of .*, but only different versions are present|Duplicate mod: |"
      // Fabric Loader 0.11 to 0.13 and Quilt's first resolver
      "Could not find required mod: |Found conflicting mods: |Could not resolve mod collection including mandatory mod '|"
      ", but a non-matching version is present|Duplicate versions for mod ID '|Duplicate mandatory mods found for '|"
      "Could not execute entrypoint stage '.*' due to errors, provided by '|"
      // a client's mod on a dedicated server
      ) + std::string(kClientClassPattern) + std::string("|"
      // a mod's declared conflict; a world that names entries of a mod no longer there
      "conflicts with .* of .*, which is present with the following version|"
      "Forge Mod Loader detected missing registry entries|NeoForge detected missing registry entries|"
      "There are unidentified mappings in this world|Unidentified mapping from registry|"
      // FML: a mod that failed while it was built, a loading stage that failed, two files of one mod,
      // a world or its data packs that name a mod no longer there
      "Failed to create mod instance|Caught exception from .* \\(|Fatal errors were detected during the transition from |"
      "A fatal error occurred during the state transition from |DuplicateModsFoundException|"
      "This world was saved with mod .* which appears to be missing|Missing data pack mod:");
  return pattern;
}

// Wordings for which some texts of their rule are untrue: when every line a finding keeps holds
// one, or says nothing either way (or, for `no_line`, when none holds one), the finding says these
// instead (an empty text keeps the rule's).
struct TextVariant {
  enum class When { every_line, no_line };
  std::string_view rule_id;
  When when;
  std::string_view pattern;  // matched with "(?i)" in front
  std::string_view neutral;  // the same; lines of the rule that name no reason (empty: none)
  std::string_view summary, cause, solution, recommendation;
};
const std::array<TextVariant, 4> kTextVariants = {{
    // The address in server-ip is not one of this PC's: no port is busy. The bare bind failure
    // lines come with the exception that names the reason.
    {"port_conflict", TextVariant::When::every_line, "Can(not|'t) assign requested address",
     "FAILED TO BIND TO PORT|Can't bind to |Could not bind to host |Failed to bind to address",
     "server.properties의 server-ip를 이 PC에서 쓸 수 없습니다.",
     "server.properties의 server-ip에 이 PC의 주소가 아닌 주소가 적혀 있습니다.",
     "server-ip를 비우거나 이 PC의 주소로 고치세요.", "server-ip를 비워 두면 이 PC의 모든 주소로 접속을 받습니다."},
    // A Java newer than the server core or its loader supports.
    {"java_version", TextVariant::When::every_line, "Only up to Java|AppClassLoader cannot be cast to", "", "",
     "서버 코어나 모드가 지원하는 Java 버전보다 높은 Java로 실행했습니다.", "", ""},
    // The JVM could not get the memory at all, heap or native: more than the PC (or a 32-bit Java)
    // can give.
    {"out_of_memory", TextVariant::When::every_line,
     "Could not reserve enough space for|insufficient memory for the Java Runtime Environment|Native memory allocation|"
     "os::commit_memory",
     "", "", "설정한 RAM이 이 PC나 32비트 Java가 내줄 수 있는 메모리보다 큽니다.", "RAM 설정을 낮추거나 64비트 Java를 사용하세요.", ""},
    // A plugin that failed while the server ran, not while it loaded: no loader's line among them.
    {"plugin_error", TextVariant::When::no_line, kPluginLoadPattern, "", "플러그인 실행 중 오류입니다.",
     "플러그인이 서버 실행 중에 예외를 냈습니다. 플러그인 버전과 서버 코어 호환성이 맞지 않을 수 있습니다.", "", ""},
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

}  // namespace

const std::vector<DiagnosticRule>& diagnostic_rules() {
  // Each rule holds the texts that the server software itself prints for its problem, as its sources
  // write them: vanilla and the Bukkit line (Paper, Folia, Purpur, Spigot), Velocity, BungeeCord and
  // Waterfall, Forge and NeoForge FML of each generation, Fabric and Quilt Loader, Sponge, and the
  // JVM. A text that ordinary start-ups print as well (banners, debug lines, a watchdog's early
  // warning while starting) is never one of them. Where each wording comes from: the table in docs/log-diagnosis.md.
  static const std::string plugin_pattern = fmt::format("{}|{}", kPluginLoadPattern, kPluginRunPattern);
  static const std::string mod_pattern = fmt::format("{}|{}", kModReportHeaders, mod_reason_pattern());
  static const std::vector<DiagnosticRule> rules = {
      // The bind failure without its reason ("FAILED TO BIND TO PORT", the proxies' own lines) counts
      // as well; the texts follow the reason where one is given.
      {"Address already in use|bind failed|Can(not|'t) assign requested address|FAILED TO BIND TO PORT|Can't bind to |"
       "Could not bind to host |Failed to bind to address|"
       // the JVM's own text in the system's language (Linux's in Chinese)
       "地址已在使用",
       "높음", "port_conflict", "포트가 이미 사용 중입니다.", "다른 프로그램이나 이전 서버 프로세스가 같은 포트를 사용 중입니다.",
       "서버가 시작되지 않거나 외부 접속을 받을 수 없습니다.",
       "네트워크 검사에서 사용 가능한 포트를 찾은 뒤 server.properties의 server-port를 바꾸세요.",
       "기본 포트 25565를 쓰는 다른 서버가 켜져 있는지 먼저 확인하세요."},
      {"UnsupportedClassVersionError|compiled by a more recent version|Unsupported Java detected|"
       "requires running the server with Java|AppClassLoader cannot be cast to (class )?java\\.net\\.URLClassLoader|"
       // A loader's requirement on Java, read by the id of its builtin mod `java` whatever the JVM's
       // display name and the version's wording: Fabric from 0.12 on ("of 'OpenJDK 64-Bit Server
       // VM' (java)"), 0.11 ("of mod '…' (java)"), the bare id (Fabric, Quilt), 0.10 and before
       // ("requires {java @ [>=16]}", "depends on mod {java @ …}"); FML's dependency screen and
       // list where a mod names `java`.
       "requires .* of (mod )?'.*' \\(java\\)|requires .* of '?java'?[ ,!]|\\{java @ |depends (on )?'?java[ ',!<=>]|"
       "Mod ID: 'java', |Mod \\S+ requires java |Currently, java is not installed",
       "치명적", "java_version", "Java 버전이 맞지 않습니다.",
       "서버 코어나 모드가 요구하는 Java 버전보다 낮은 Java로 실행했습니다.", "서버가 즉시 종료되거나 모드 로딩이 실패합니다.",
       "Java 관리에서 권장 Java를 선택하고 서버 실행 Java 경로를 변경하세요.",
       "Minecraft 26.1 이상은 Java 25, 1.20.5~1.21.11은 Java 21을 확인하세요."},
      {"OutOfMemoryError|Java heap space|GC overhead limit exceeded|Could not reserve enough space for (\\S+ )?object heap|"
       "insufficient memory for the Java Runtime Environment|Native memory allocation \\((malloc|mmap|mprotect)\\) failed|"
       "os::commit_memory\\(.*\\) failed|OutOfDirectMemoryError|failed to allocate .* of direct memory",
       "치명적", "out_of_memory", "메모리가 부족합니다.", "할당한 RAM이 서버, 월드, 모드 수에 비해 부족합니다.",
       "서버가 멈추거나 강제 종료될 수 있습니다.", "RAM 설정을 늘리고 불필요한 모드나 플러그인을 줄이세요.",
       "소규모 Paper 서버는 2~4GB, 모드 서버는 6GB 이상부터 확인하세요."},
      // Both plugin loaders of the Bukkit line (Paper's own since 1.19.3), the proxies' and Sponge's,
      // and a plugin failing while the server runs.
      {plugin_pattern,
       "높음", "plugin_error", "플러그인 로딩 실패입니다.", "플러그인 버전, 의존성, 서버 코어 호환성이 맞지 않습니다.",
       "해당 플러그인의 기능이 동작하지 않거나 서버 시작이 중단될 수 있습니다.",
       "플러그인 버전과 요구 의존성을 확인하고 plugins 폴더를 정리하세요.", "최근 추가한 플러그인을 먼저 빼고 다시 실행해보세요."},
      // Mixin failures only: every modded server prints "Mixin" in its banner, its agent's lines
      // and the tags of every stack frame. A requirement on Java is the Java rule's; FML's and
      // Fabric's own range words tell a mod's requirement from the rest.
      {mod_pattern,
       "높음", "mod_conflict", "모드 의존성 또는 버전 충돌입니다.",
       "필수 모드가 없거나 Minecraft 버전과 로더가 맞지 않는 파일이 들어 있습니다.",
       "서버가 시작되지 않거나 접속 중 오류가 발생합니다.",
       "모드 관리에서 서버 버전과 loader가 일치하는 파일만 다시 설치하세요.",
       "modpack-lock.json과 mods 폴더를 비교해 누락된 파일을 찾으세요."},
      // The refusal only, the server's or a container image's before it starts the server
      // (itzg/minecraft-server); an installer's progress ("Accepting the EULA...") is none.
      {"You need to agree to the EULA|Please accept the Minecraft EULA", "치명적", "eula", "EULA 동의가 필요합니다.", "eula.txt에 eula=true가 저장되어 있지 않습니다.",
       "Minecraft 서버가 시작을 거부합니다.", "자동 해결에서 EULA 동의 처리를 실행하세요.",
       "EULA 내용을 확인한 뒤 동의 처리하세요."},
      // A main thread stalled past a watchdog's limit, in the failure's own form. Paper's early dump
      // ("has not responded for") comes during an ordinary slow start too: it counts only after the
      // start (read beside the rules, with the dump's own lines).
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

// The rules that the reading of entries and the routing of bind failures name.
std::size_t rule_index(std::string_view id) {
  const auto& rules = diagnostic_rules();
  return static_cast<std::size_t>(std::ranges::find(rules, id, &DiagnosticRule::id) - rules.begin());
}
const std::size_t kPortRule = rule_index("port_conflict");
const std::size_t kJavaRule = rule_index("java_version");
const std::size_t kPluginRule = rule_index("plugin_error");
const std::size_t kModRule = rule_index("mod_conflict");
const std::size_t kPerformanceRule = rule_index("performance");

// The patterns read beside the rules: the watchdog's, a client's class, an address not this PC's.
struct WatchdogPatterns {
  common::Regex done, stopped, early, dump, client_class, foreign_address;
};
const WatchdogPatterns& watchdog_patterns() {
  static const WatchdogPatterns patterns = [] {
    auto compile = [](std::string_view pattern) { return *common::Regex::compile(fmt::format("(?i){}", pattern)); };
    return WatchdogPatterns{compile(kDoneLine),          compile(kStoppedWatchdog),    compile(kEarlyWatchdog),
                            compile(kWatchdogDump),      compile(kClientClassPattern), compile(kTextVariants[0].pattern)};
  }();
  return patterns;
}

// A line that the Java rule reads is Java's, not a mod's: a loader's requirement on Java names its
// builtin mod `java` in the texts the mod rule reads for a mod's requirement.
bool javas_line(std::string_view line) { return rule_patterns()[kJavaRule].matches_anywhere(line); }

// A line that an entry may begin with: one that a rule, a fallback word or an exception's own word
// names (the quick pass picks every such line).
bool may_begin_entry(std::string_view line) {
  auto holds = [&](std::string_view word) { return line.find(word) != std::string_view::npos; };
  return std::ranges::any_of(kFallbackWords, holds) || std::ranges::any_of(kEntryWords, holds) ||
         any_rule_pattern().matches_anywhere(line);
}

// Where a line stands in the log: the piece's number, then the line's offset in the piece. Lines
// compare in the log's order; a piece grows where bytes that are not UTF-8 were replaced, so the
// number comes first.
using LineKey = std::uint64_t;
constexpr unsigned kPieceShift = 40;

struct KeptLine {
  LineKey key = 0;
  std::string text;
};

// A rule keeps twice the lines it shows, so that the lines it shows after those that name a plugin
// or mod are still the first of its own.
constexpr std::size_t kKeptLines = 2 * kMaxRelatedLines;

void keep_line(std::vector<KeptLine>& lines, std::size_t limit, KeptLine line) {
  if (lines.size() < limit) lines.push_back(std::move(line));
}

void append_lines(std::vector<KeptLine>& lines, std::size_t limit, std::vector<KeptLine>&& later) {
  for (KeptLine& line : later) {
    if (lines.size() >= limit) break;
    lines.push_back(std::move(line));
  }
}

// The lines of a piece that the quick pass picked, masked, with where each stands in the piece.
class PickedLines {
 public:
  PickedLines(std::string_view text, LineKey base) : base_(base) {
    masked_ = mask_into(candidate_lines().select(text, picked_, &starts_), storage_);
    for (std::size_t at = 0; at < masked_.size();) {
      masked_starts_.push_back(at);
      std::size_t feed = masked_.find('\n', at);
      at = feed == std::string_view::npos ? masked_.size() : feed + 1;
    }
  }
  PickedLines(const PickedLines&) = delete;
  PickedLines& operator=(const PickedLines&) = delete;

  std::string_view masked() const { return masked_; }
  std::size_t size() const { return starts_.size(); }
  std::size_t start(std::size_t k) const { return starts_[k]; }
  LineKey key(std::size_t k) const { return base_ + starts_[k]; }
  LineKey base() const { return base_; }
  // The masked line, without its line end.
  std::string_view line(std::size_t k) const { return line_at(masked_, masked_starts_[k]).line; }
  // The line that the masked text's byte `at` lies in.
  std::size_t index_at(std::size_t at) const {
    return static_cast<std::size_t>(std::ranges::upper_bound(masked_starts_, at) - masked_starts_.begin()) - 1;
  }
  // Where the masked text's line after line `k` begins.
  std::size_t next_start(std::size_t k) const { return k + 1 < masked_starts_.size() ? masked_starts_[k + 1] : masked_.size(); }

 private:
  LineKey base_;
  std::string picked_, storage_;
  std::vector<std::size_t> starts_, masked_starts_;
  std::string_view masked_;
};

// An entry of a piece as the rules see it: the lines it spans, and whether a bind failure among
// them is a plugin's.
struct EntrySpan {
  LineKey begin = 0, end = 0;
  bool plugin_bind = false;
};

// What the scan of a log keeps: for each rule, the lines of the entries that name a plugin or mod
// and its first lines; the first eight lines of the fallback words. The text may come in pieces of
// whole lines that cut no entry; the result is that of the whole text.
class LogScan {
 public:
  LogScan() : kept_(diagnostic_rules().size()), named_(diagnostic_rules().size()) {}

  // The piece numbered `piece` (0 for the file's first); `at_file_start` when no text comes before.
  void feed(std::string_view text, std::uint64_t piece = 0, bool at_file_start = true) {
    PickedLines picked(text, piece << kPieceShift);
    read_watchdog(picked, at_file_start);
    read_dumps(text, picked);
    std::vector<EntrySpan> entries = read_entries(text, picked);
    scan_rules(picked, entries);
    scan_fallback(picked.masked());
  }

  // Takes the lines of a scan of the text that follows this one's, as a scan of both would have
  // kept them.
  void append(LogScan&& later) {
    for (std::size_t r = 0; r < kept_.size(); ++r) {
      append_lines(kept_[r], kKeptLines, std::move(later.kept_[r]));
      append_lines(named_[r], kMaxRelatedLines, std::move(later.named_[r]));
    }
    append_lines(mod_headers_, kKeptLines, std::move(later.mod_headers_));
    append_lines(routed_, kKeptLines, std::move(later.routed_));
    append_lines(plugin_ports_, kKeptLines, std::move(later.plugin_ports_));
    append_lines(dumps_, kKeptLines, std::move(later.dumps_));
    append_lines(dump_named_, kMaxRelatedLines, std::move(later.dump_named_));
    // A start after them makes the client's classes probed before it no failure.
    if (later.last_done_) probes_.clear();
    append_lines(probes_, kKeptLines, std::move(later.probes_));
    last_done_ = later.last_done_ ? later.last_done_ : last_done_;
    std::vector<KeptLine> watchdog = std::move(later.watchdog_);
    if (started_) std::ranges::move(later.early_, std::back_inserter(watchdog));
    if (!dumped_) std::ranges::move(later.dump_, std::back_inserter(watchdog));
    std::ranges::sort(watchdog, {}, &KeptLine::key);
    append_lines(watchdog_, kKeptLines, std::move(watchdog));
    started_ = started_ || later.started_;
    dumped_ = dumped_ || later.dumped_;
    for (std::string& line : later.fallback_) {
      if (fallback_.size() >= kMaxRelatedLines) break;
      fallback_.push_back(std::move(line));
    }
  }

  std::vector<DiagnosticFinding> findings() {
    std::vector<DiagnosticFinding> findings;
    // A loader's report that lists only a requirement on Java is the Java finding's alone.
    const bool mod_headers_count = kept_[kJavaRule].empty() || !kept_[kModRule].empty() || !named_[kModRule].empty() ||
                                   !probes_.empty();
    for (std::size_t r = 0; r < kept_.size(); ++r) {
      std::vector<KeptLine> own = std::move(kept_[r]);
      // The server's own port first: a plugin's taken port stands in only where the server's was free.
      const bool plugins_port = r == kPortRule && own.empty() && !plugin_ports_.empty();
      if (plugins_port) own = std::move(plugin_ports_);
      for (std::vector<KeptLine>* more : {r == kPluginRule ? &routed_ : nullptr, r == kPerformanceRule ? &watchdog_ : nullptr,
                                          r == kPerformanceRule ? &dumps_ : nullptr, r == kModRule ? &probes_ : nullptr,
                                          r == kModRule && mod_headers_count ? &mod_headers_ : nullptr}) {
        if (!more) continue;
        std::vector<KeptLine> merged;
        std::ranges::merge(own, *more, std::back_inserter(merged), {}, &KeptLine::key, &KeptLine::key);
        own = std::move(merged);
      }
      // The lines that name a plugin or mod first, each line once.
      std::vector<KeptLine> named = std::move(named_[r]);
      if (r == kPluginRule) {
        std::vector<KeptLine> merged;
        std::ranges::merge(named, dump_named_, std::back_inserter(merged), {}, &KeptLine::key, &KeptLine::key);
        named = std::move(merged);
      }
      std::vector<std::string> lines;
      std::vector<LineKey> shown;
      for (std::vector<KeptLine>* list : {&named, &own}) {
        for (KeptLine& line : *list) {
          if (lines.size() >= kMaxRelatedLines) break;
          if (std::ranges::find(shown, line.key) != shown.end()) continue;
          shown.push_back(line.key);
          lines.push_back(std::move(line.text));
        }
      }
      const std::size_t before = findings.size();
      match_diagnostic_rule(findings, r, std::move(lines));
      if (plugins_port && findings.size() > before) {
        findings.back().summary = kPluginPortSummary;
        findings.back().solution = kPluginPortSolution;
      }
    }
    if (findings.empty() && !fallback_.empty()) findings.push_back(finding_of(kUnknownFinding, 0, std::move(fallback_)));
    return findings;
  }

 private:
  bool full(std::size_t r) const {
    return kept_[r].size() >= kKeptLines && (r != kPortRule || routed_.size() >= kKeptLines);
  }

  // The watchdog's lines that count, and those that count only by what comes before the piece.
  void read_watchdog(const PickedLines& picked, bool at_file_start) {
    const WatchdogPatterns& patterns = watchdog_patterns();
    auto lines_of = [&](const common::Regex& pattern) {
      std::vector<std::size_t> found;
      for (std::size_t from = 0; from < picked.masked().size();) {
        auto match = pattern.search(picked.masked(), from);
        if (!match) break;
        found.push_back(picked.index_at(match->begin));
        from = picked.next_start(found.back());
      }
      return found;
    };
    auto line = [&](std::size_t k) { return KeptLine{picked.key(k), std::string(picked.line(k))}; };
    const std::vector<std::size_t> done = lines_of(patterns.done), stopped = lines_of(patterns.stopped),
                                   early = lines_of(patterns.early), dump = lines_of(patterns.dump);
    std::optional<std::size_t> first_done, first_header;
    if (!done.empty()) first_done = done.front();
    for (const auto* headers : {&stopped, &early}) {
      if (!headers->empty()) first_header = std::min(first_header.value_or(headers->front()), headers->front());
    }
    for (std::size_t k : early) {
      if (first_done && *first_done < k) {
        keep_line(watchdog_, kKeptLines, line(k));
      } else if (!at_file_start) {
        keep_line(early_, kKeptLines, line(k));
      }
    }
    for (std::size_t k : dump) {
      if (first_header && *first_header < k) continue;
      keep_line(at_file_start ? watchdog_ : dump_, kKeptLines, line(k));
    }
    std::ranges::sort(watchdog_, {}, &KeptLine::key);
    started_ = first_done.has_value();
    dumped_ = first_header.has_value();
    if (!done.empty()) last_done_ = picked.key(done.back());
    headers_.clear();
    std::ranges::merge(stopped, early, std::back_inserter(headers_));
  }

  // A watchdog's dump whose stalled main thread is in a plugin's code names the plugin: the stall
  // is a failure even while the server starts, and the plugin's (the header, the dump's line and
  // the culprit frame).
  void read_dumps(std::string_view text, const PickedLines& picked) {
    std::string storage;
    for (std::size_t k = 0; k < picked.size(); ++k) {
      if (!picked.line(k).contains("Current Thread: Server thread")) continue;
      const DumpReading dump = read_dump(text, picked.start(k));
      if (!dump.culprit || dump.owner != Owner::plugin) continue;
      std::vector<KeptLine> lines;
      auto header = std::ranges::lower_bound(headers_, k);
      if (header != headers_.begin()) lines.push_back({picked.key(*std::prev(header)), std::string(picked.line(*std::prev(header)))});
      lines.push_back({picked.key(k), std::string(picked.line(k))});
      for (const KeptLine& line : lines) keep_line(dumps_, kKeptLines, line);
      const auto at = static_cast<std::size_t>(dump.culprit->data() - text.data());
      lines.push_back({picked.base() + at, std::string(mask_into(*dump.culprit, storage))});
      for (KeptLine& line : lines) keep_line(dump_named_, kMaxRelatedLines, std::move(line));
    }
  }

  // The entries that begin at lines the quick pass picked, read from the piece itself (their traces'
  // lines are not picked); those whose trace names a plugin or mod give their first line and the
  // line that names it.
  std::vector<EntrySpan> read_entries(std::string_view text, const PickedLines& picked) {
    const auto& patterns = rule_patterns();
    std::vector<EntrySpan> spans;
    std::size_t entry_end = 0;
    std::string storage;
    auto masked = [&](std::string_view line) { return std::string(mask_into(line, storage)); };
    for (std::size_t k = 0; k < picked.size(); ++k) {
      if (picked.start(k) < entry_end) continue;
      std::optional<LogEntry> entry = read_entry(text, picked.start(k));
      if (!entry || !may_begin_entry(picked.line(k))) continue;
      entry_end = entry->end;
      const TraceReading reading = read_trace(*entry);
      const std::string_view head = picked.line(k);
      EntrySpan span{picked.key(k), picked.base() + entry->end,
                     plugin_prefix(head).has_value() || (reading.culprit && reading.owner == Owner::plugin)};
      spans.push_back(span);

      std::vector<std::size_t> rules;
      if (reading.failure != TraceReading::Failure::none) rules.push_back(reading.owner == Owner::plugin ? kPluginRule : kModRule);
      // A client's class probed for is no failure by itself (scan_rules keeps its line for later).
      const bool probe = watchdog_patterns().client_class.matches_anywhere(head);
      for (std::size_t r : {kPluginRule, kModRule}) {
        if (reading.culprit && (r != kModRule || (!probe && !javas_line(head))) && patterns[r].matches_anywhere(head)) {
          rules.push_back(r);
        }
      }
      if (span.plugin_bind && std::ranges::any_of(entry->lines, [&](const EntryLine& line) {
            return patterns[kPortRule].matches_anywhere(masked(line.text));
          })) {
        rules.push_back(kPluginRule);
      }
      if (rules.empty()) continue;
      std::vector<KeptLine> evidence{{picked.key(k), std::string(head)}};
      const std::optional<std::size_t> naming =
          reading.failure != TraceReading::Failure::none ? std::optional(reading.naming_line) : reading.culprit;
      if (naming && *naming > 0) {
        const EntryLine& line = entry->lines[*naming];
        evidence.push_back({picked.base() + line.at, masked(line.text)});
      }
      std::ranges::sort(rules);
      for (std::size_t r : std::ranges::subrange(rules.begin(), std::ranges::unique(rules).begin())) {
        for (const KeptLine& line : evidence) keep_line(named_[r], kMaxRelatedLines, line);
      }
    }
    return spans;
  }

  // A bind failure under a plugin's prefix, or in an entry of a plugin's, is the plugin's.
  static bool plugins_bind(const PickedLines& picked, std::size_t k, const std::vector<EntrySpan>& entries) {
    if (plugin_prefix(picked.line(k))) return true;
    const LineKey key = picked.key(k);
    auto after = std::ranges::upper_bound(entries, key, {}, &EntrySpan::begin);
    return after != entries.begin() && std::prev(after)->plugin_bind && key < std::prev(after)->end;
  }

  void keep(std::size_t r, const PickedLines& picked, std::size_t k, const std::vector<EntrySpan>& entries) {
    KeptLine line{picked.key(k), std::string(picked.line(k))};
    if (r == kPortRule && plugins_bind(picked, k, entries)) {
      // A plugin's port that is taken is a port conflict as well; an address not this PC's only
      // the plugin's.
      if (!watchdog_patterns().foreign_address.matches_anywhere(line.text)) keep_line(plugin_ports_, kKeptLines, line);
      keep_line(routed_, kKeptLines, std::move(line));
    } else if (r == kModRule && javas_line(line.text)) {
      return;
    } else if (r == kModRule && watchdog_patterns().client_class.matches_anywhere(line.text)) {
      if (!last_done_ || line.key > *last_done_) keep_line(probes_, kKeptLines, std::move(line));
    } else if (r == kModRule && is_mod_report_header(line.text)) {
      keep_line(mod_headers_, kKeptLines, std::move(line));
    } else {
      keep_line(kept_[r], kKeptLines, std::move(line));
    }
  }

  // One search for all rules finds the lines that any of them matches, as long as none has all it
  // keeps (after that the full one would stop at every line of its own); then the open rules go on
  // alone.
  void scan_rules(const PickedLines& picked, const std::vector<EntrySpan>& entries) {
    const auto& rules = rule_patterns();
    const std::string_view text = picked.masked();
    std::size_t from = 0;
    bool one_full = std::ranges::any_of(std::views::iota(std::size_t{0}, rules.size()), [&](auto r) { return full(r); });
    while (!one_full && from < text.size()) {
      auto match = any_rule_pattern().search(text, from);
      if (!match) return;
      const std::size_t k = picked.index_at(match->begin);
      const std::string_view line = picked.line(k);
      for (std::size_t r = 0; r < rules.size(); ++r) {
        if (full(r) || !rules[r].matches_anywhere(line)) continue;
        keep(r, picked, k, entries);
        one_full = one_full || full(r);
      }
      from = picked.next_start(k);
    }
    for (std::size_t r = 0; r < rules.size(); ++r) {
      for (std::size_t at = from; !full(r) && at < text.size();) {
        auto match = rules[r].search(text, at);
        if (!match) break;
        const std::size_t k = picked.index_at(match->begin);
        keep(r, picked, k, entries);
        at = picked.next_start(k);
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

  std::vector<std::vector<KeptLine>> kept_;   // each rule's lines, in the log's order
  std::vector<std::vector<KeptLine>> named_;  // the lines of entries that name a plugin or mod
  std::vector<KeptLine> mod_headers_;         // the mod loaders' report headers
  std::vector<KeptLine> routed_;              // bind failures that are a plugin's
  std::vector<KeptLine> plugin_ports_;        // those of a plugin's port that is taken
  // A client's classes that were loaded after the last start ("Done") so far, and where it stands.
  std::vector<KeptLine> probes_;
  std::optional<LineKey> last_done_;
  std::vector<std::size_t> headers_;  // the piece's watchdog headers, by their picked index
  // The lines of dumps whose stalled main thread is in a plugin's code: the stall's, the plugin's.
  std::vector<KeptLine> dumps_, dump_named_;
  // The watchdog's lines that count; an early dump before any "Done" of the piece, and dump lines
  // before any watchdog header of it, wait for what came before the piece.
  std::vector<KeptLine> watchdog_, early_, dump_;
  bool started_ = false, dumped_ = false;
  std::vector<std::string> fallback_;
};

}  // namespace

bool is_mod_report_header(std::string_view line) {
  static const common::Regex header = *common::Regex::compile(fmt::format("(?i){}", kModReportHeaders));
  static const common::Regex reason = *common::Regex::compile(fmt::format("(?i){}", mod_reason_pattern()));
  return header.matches_anywhere(line) && !reason.matches_anywhere(line);
}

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
    if (variant.rule_id != rule.id) continue;
    const bool applies =
        variant.when == TextVariant::When::no_line
            ? std::ranges::none_of(finding.relatedLines, says_variant)
            : std::ranges::any_of(finding.relatedLines, says_variant) &&
                  std::ranges::all_of(finding.relatedLines,
                                      [&](const std::string& line) { return says_variant(line) || says_nothing(line); });
    if (!applies) continue;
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

// The first line of a piece from which on no entry of the text before it reaches: it and the
// kLeadLines lines after it are no trace lines (an entry holds at most kLeadLines lines in a row
// that are not) nor a watchdog dump's frames, all within the piece. npos when the piece has no
// such line.
std::size_t first_line_past_entries(std::string_view text) {
  std::size_t run_start = 0, run = 0;
  for (std::size_t at = 0; at < text.size();) {
    const LineSpan span = line_at(text, at);
    if (is_trace_line(span.line) || is_dump_frame(span.line)) {
      run = 0;
      run_start = span.next;
    } else if (++run > kLeadLines) {
      return run_start;
    }
    at = span.next;
  }
  return std::string_view::npos;
}

// The scan of a file piece by piece on several cores: the reading thread hands each piece on, each
// worker scans its pieces, and the scans are joined in the pieces' order, which gives the lines a
// scan of the whole text keeps. A piece is held until the next one shows where the last entry in it
// ends: the lines up to there join it, so no entry is cut. At most a few pieces are in at a time
// and their buffers are used again, so memory stays flat.
class ParallelScan {
 public:
  ParallelScan() = default;
  ParallelScan(const ParallelScan&) = delete;
  ParallelScan& operator=(const ParallelScan&) = delete;

  // The buffer for the next piece.
  std::string feed(std::string piece) {
    if (!held_) {
      held_ = Piece{std::move(piece), 0, 0};
      return spare();
    }
    const std::size_t past = first_line_past_entries(piece);
    if (past == std::string_view::npos) {
      held_->text.append(piece);
      return piece;
    }
    held_->text.append(std::string_view(piece).substr(0, past));
    const std::uint64_t number = held_->number + 1;
    dispatch(std::move(*held_));
    held_ = Piece{std::move(piece), past, number};
    return spare();
  }

  // Waits for every piece; the joined scan.
  LogScan finish() {
    if (held_) dispatch(std::move(*std::exchange(held_, std::nullopt)));
    while (!pieces_.empty()) join(pieces_.take());
    return std::move(joined_);
  }

 private:
  struct Piece {
    std::string text;
    std::size_t start = 0;  // where its own lines begin; those before belong to the piece before
    std::uint64_t number = 0;
  };
  struct Scanned {
    LogScan scan;
    std::string text;  // the piece's buffer, for a later piece
  };

  static unsigned workers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u) - 1; }

  static LogScan scan_piece(const Piece& piece) {
    std::string_view text = std::string_view(piece.text).substr(piece.start);
    // A player's chat or a path in a legacy code page (common on Windows) must not cost the whole
    // diagnosis: such bytes read as U+FFFD. A piece ends at a line feed, so no sequence is cut.
    std::string repaired;
    if (!utf8::valid(text)) {
      repaired = utf8::sanitize(text);
      text = repaired;
    }
    LogScan scan;
    scan.feed(text, piece.number, piece.number == 0);
    return scan;
  }

  void dispatch(Piece piece) {
    // A file of one piece (most crash reports) starts no thread.
    if (piece.number == 0) {
      joined_ = scan_piece(piece);
      spare_.push_back(std::move(piece.text));
      return;
    }
    while (pieces_.full()) join(pieces_.take());
    pieces_.put(std::move(piece));
    while (auto scanned = pieces_.take_ready()) join(std::move(*scanned));
  }

  // A fresh buffer for every piece would be memory that the system must map and clear each time.
  std::string spare() {
    if (spare_.empty()) return {};
    std::string buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
  }

  void join(Scanned scanned) {
    joined_.append(std::move(scanned.scan));
    spare_.push_back(std::move(scanned.text));
  }

  std::optional<Piece> held_;
  LogScan joined_;
  std::vector<std::string> spare_;
  // Two pieces waiting for each worker beside the one it scans.
  common::OrderedPipeline<Piece, Scanned> pieces_{
      workers(), 3 * workers(), [](Piece& piece, std::size_t, const std::atomic<bool>&) {
        LogScan scan = scan_piece(piece);
        return Scanned{std::move(scan), std::move(piece.text)};
      }};
};

}  // namespace

namespace {

// The findings of a file that `read` hands over in pieces of whole lines (stored_file.h).
using PieceTaker = std::function<std::optional<std::string>(std::string piece)>;
std::expected<std::vector<DiagnosticFinding>, std::string> scan_pieces(
    const std::function<std::expected<void, std::string>(const PieceTaker& take)>& read) {
  ParallelScan scan;
  auto done = read([&](std::string piece) -> std::optional<std::string> { return scan.feed(std::move(piece)); });
  LogScan joined = scan.finish();
  if (!done) return std::unexpected(std::move(done.error()));
  return joined.findings();
}

}  // namespace

std::expected<std::vector<DiagnosticFinding>, std::string> analyze_log_file(platform::OpenFile& file, const fs::path& shown) {
  return scan_pieces([&](const PieceTaker& take) { return stored_file::read_line_pieces(file, shown, take); });
}

std::expected<std::vector<DiagnosticFinding>, std::string> analyze_latest_log(std::string_view server_id) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  std::optional<FolderHandle> held = TRY(storage::hold_folder_if_present(server.path));
  if (!held) return std::vector<DiagnosticFinding>{missing_log_finding()};
  // logs/ is no folder that is followed: a link there is refused, as a linked or special file in it.
  const platform::ItemInfo logs_item = TRY(storage::item_info(*held, "logs"));
  if (logs_item.type == platform::ItemType::none) return std::vector<DiagnosticFinding>{missing_log_finding()};
  const FolderHandle logs = TRY(storage::open_folder(*held, "logs"));
  const fs::path console_name = server::console_log_path(server.path).filename();
  std::optional<platform::OpenFile> latest = TRY(storage::open_managed_file(logs, "latest.log"));
  std::optional<platform::OpenFile> console = TRY(storage::open_managed_file(logs, console_name));
  // A start that failed before the server's logger ran (a wrong Java, a heap too large) leaves no
  // latest.log, or one from an earlier run: what it printed is in the console log of that start.
  auto modified = [](const platform::OpenFile& file) -> std::optional<std::int64_t> {
    auto info = file.info();
    return info ? std::optional(info->modified_ns) : std::nullopt;
  };
  const std::optional<std::int64_t> latest_time = latest ? modified(*latest) : std::nullopt;
  const std::optional<std::int64_t> console_time = console ? modified(*console) : std::nullopt;
  if (console_time && (!latest_time || *console_time > *latest_time)) return analyze_log_file(*console, logs.path_of(console_name));
  if (!latest) return std::vector<DiagnosticFinding>{missing_log_finding()};
  return analyze_log_file(*latest, logs.path_of("latest.log"));
}

std::expected<std::vector<DiagnosticFinding>, std::string> analyze_crash_report(std::string_view server_id,
                                                                                std::string_view report_path) {
  ServerInstance server = TRY(storage::find_server_by_id(server_id));
  const std::string not_found = "crash-reports 폴더를 찾을 수 없습니다.";
  std::optional<FolderHandle> held = TRY(storage::hold_folder_if_present(server.path));
  if (!held) return std::unexpected(not_found);
  const platform::ItemInfo folder_item = TRY(storage::item_info(*held, "crash-reports"));
  if (folder_item.type == platform::ItemType::none) return std::unexpected(not_found);
  const FolderHandle reports = TRY(storage::open_folder(*held, "crash-reports"));

  // The report as a name below the folder: given so, or as a path inside the server's folder as
  // its record names it. No step may climb out of it.
  const std::string inside_only = "서버의 crash-reports 폴더 안에 있는 파일만 분석할 수 있습니다.";
  fs::path given = fs::path(report_path).lexically_normal();
  if (given.is_absolute()) given = given.lexically_relative((fs::path(server.path) / "crash-reports").lexically_normal());
  if (given.empty() || given == "." || given.is_absolute() || *given.begin() == "..") return std::unexpected(inside_only);
  const platform::ItemInfo report_item = TRY(storage::item_info(reports, given));
  if (report_item.type == platform::ItemType::none) return std::unexpected(std::string("선택한 충돌 보고서를 찾을 수 없습니다."));
  if (report_item.type == platform::ItemType::folder) return std::unexpected(inside_only);
  std::optional<platform::OpenFile> report = TRY(storage::open_managed_file(reports, given));
  if (!report) return std::unexpected(std::string("선택한 충돌 보고서를 찾을 수 없습니다."));
  return analyze_log_file(*report, reports.path_of(given));
}

}  // namespace diagnostics
