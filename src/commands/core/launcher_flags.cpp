#include "commands/core/launcher_flags.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "commands/server/launch_command.h"
#include "common/text.h"

namespace core {
namespace {

// How an option is written on the java line.
enum class Form : std::uint8_t {
  attached,  // "-Xss512k": the name and its value in one word
  toggled,   // "-XX:+Name" or "-XX:-Name"
  assigned,  // "-XX:Name=value"
  property,  // "-Dname=value"; a boolean one also "-Dname" alone, which sets it
  whole,     // exactly this word
};

enum class Value : std::uint8_t { none, number, size, percent, boolean, log_level, exact };

// What an option asks of -XX:+UnlockExperimentalVMOptions, which must stand before it (for a
// toggle: when switched on).
enum class Unlock : std::uint8_t {
  none,
  required,  // experimental on every JVM: refused without it
  older,     // experimental only before Java 15: the launcher's unlock goes with it where it has one
};

struct CarriedOption {
  Form form;
  std::string_view name;
  Value value = Value::none;
  std::string_view exact = {};
  Unlock unlock = Unlock::none;
};

// The options a start carries from an adopted folder's launcher: the JVM's tuning of its stacks,
// heap regions, collectors and threads, the vector module Pufferfish and Purpur use, and the
// properties the cores document as switches and limits (Paper's own list, Aikar's two markers,
// Bukkit's, Forge's and Log4j's). A property is carried by its exact name: a path, a class or a
// folder in a property's value (Fabric's "fabric.addMods" and "fabric.modsFolder", JNA's library
// path, a logging configuration) loads code, and any word can be a name in the folder.
constexpr CarriedOption kCarriedOptions[] = {
    {Form::attached, "-Xss", Value::size},
    {Form::attached, "-Xmn", Value::size},
    {Form::assigned, "MaxMetaspaceSize", Value::size},
    {Form::assigned, "MetaspaceSize", Value::size},
    {Form::assigned, "MaxDirectMemorySize", Value::size},
    {Form::assigned, "ReservedCodeCacheSize", Value::size},
    {Form::assigned, "SoftMaxHeapSize", Value::size},
    {Form::assigned, "G1HeapRegionSize", Value::size},
    {Form::toggled, "UseG1GC"},
    // Experimental before Java 15, where servers of 1.16 and older still run.
    {Form::toggled, "UseZGC", Value::none, {}, Unlock::older},
    {Form::toggled, "ZGenerational"},
    {Form::toggled, "UseShenandoahGC", Value::none, {}, Unlock::older},
    {Form::toggled, "UseParallelGC"},
    {Form::toggled, "UseSerialGC"},
    {Form::toggled, "ParallelRefProcEnabled"},
    {Form::toggled, "DisableExplicitGC"},
    {Form::toggled, "PerfDisableSharedMem"},
    {Form::toggled, "UseStringDeduplication"},
    {Form::toggled, "UseLargePages"},
    {Form::toggled, "UseTransparentHugePages"},
    {Form::toggled, "UseNUMA"},
    {Form::toggled, "AlwaysActAsServerClassMachine"},
    {Form::assigned, "MaxGCPauseMillis", Value::number},
    {Form::assigned, "G1NewSizePercent", Value::percent, {}, Unlock::required},
    {Form::assigned, "G1MaxNewSizePercent", Value::percent, {}, Unlock::required},
    {Form::assigned, "G1ReservePercent", Value::percent},
    {Form::assigned, "G1HeapWastePercent", Value::percent},
    {Form::assigned, "G1MixedGCCountTarget", Value::number},
    {Form::assigned, "G1MixedGCLiveThresholdPercent", Value::percent, {}, Unlock::required},
    {Form::assigned, "G1RSetUpdatingPauseTimePercent", Value::percent},
    {Form::assigned, "InitiatingHeapOccupancyPercent", Value::percent},
    {Form::assigned, "SurvivorRatio", Value::number},
    {Form::assigned, "MaxTenuringThreshold", Value::number},
    {Form::assigned, "ParallelGCThreads", Value::number},
    {Form::assigned, "ConcGCThreads", Value::number},
    {Form::assigned, "ActiveProcessorCount", Value::number},
    {Form::whole, "--add-modules=jdk.incubator.vector"},
    {Form::property, "using.aikars.flags", Value::exact, "https://mcflags.emc.gs"},
    {Form::property, "aikars.new.flags", Value::boolean},
    {Form::property, "paper.log-level", Value::log_level},
    {Form::property, "paper.playerconnection.keepalive", Value::number},
    {Form::property, "paper.maxCustomChannelName", Value::number},
    {Form::property, "Paper.maxSignLength", Value::number},
    {Form::property, "Paper.FilterThreshhold", Value::number},
    {Form::property, "Paper.minPrecachedDatafixVersion", Value::number},
    {Form::property, "Paper.WorkerThreadCount", Value::number},
    {Form::property, "Paper.excessiveTELimit", Value::number},
    {Form::property, "timings.bypassMax", Value::boolean},
    {Form::property, "LetMeReload", Value::boolean},
    {Form::property, "paper.disableChannelLimit", Value::boolean},
    {Form::property, "net.kyori.adventure.text.warnWhenLegacyFormattingDetected", Value::boolean},
    {Form::property, "Paper.DisableClassPrioritization", Value::boolean},
    {Form::property, "Paper.disableFlushConsolidate", Value::boolean},
    {Form::property, "Paper.debugDynamicMissingKeys", Value::boolean},
    {Form::property, "disable.watchdog", Value::boolean},
    {Form::property, "paper.explicit-flush", Value::boolean},
    {Form::property, "Paper.enable-sync-chunk-writes", Value::boolean},
    {Form::property, "paper.debug-sync-loads", Value::boolean},
    {Form::property, "Paper.ignoreWorldDataVersion", Value::boolean},
    {Form::property, "debug.entities", Value::boolean},
    {Form::property, "Paper.bypassHostCheck", Value::boolean},
    {Form::property, "paper.ticklist-warn-on-excessive-delay", Value::boolean},
    {Form::property, "debug.rewriteForIde", Value::boolean},
    {Form::property, "convertLegacySigns", Value::boolean},
    {Form::property, "io.papermc.paper.suppress.sout.nags", Value::boolean},
    {Form::property, "paper.strict-thread-checks", Value::boolean},
    {Form::property, "Paper.skipServerPropertiesComments", Value::boolean},
    {Form::property, "Paper.debugInvalidSkullProfiles", Value::boolean},
    {Form::property, "paper.alwaysPrintWarningState", Value::boolean},
    {Form::property, "Paper.parseYamlCommentsByDefault", Value::boolean},
    {Form::property, "paperclip.patchonly", Value::boolean},
    {Form::property, "Paper.IgnoreJavaVersion", Value::boolean},
    {Form::property, "paper.useLegacyPluginLoading", Value::boolean},
    {Form::property, "Paper.DisableCommandConverter", Value::boolean},
    {Form::property, "paper.disable-plugin-rewriting", Value::boolean},
    {Form::property, "IReallyKnowWhatIAmDoingISwear", Value::boolean},
    {Form::property, "com.mojang.eula.agree", Value::boolean},
    {Form::property, "terminal.jline", Value::boolean},
    {Form::property, "terminal.ansi", Value::boolean},
    {Form::property, "log4j2.formatMsgNoLookups", Value::boolean},
    {Form::property, "fml.readTimeout", Value::number},
    {Form::property, "fml.queryResult", Value::exact, "confirm"},
};

constexpr std::string_view kUnlockExperimental = "-XX:+UnlockExperimentalVMOptions";
constexpr std::string_view kLogLevels[] = {"OFF", "SEVERE", "WARNING", "INFO", "CONFIG", "FINE", "FINER", "FINEST", "ALL"};

bool all_digits(std::string_view text, std::size_t most) {
  return !text.empty() && text.size() <= most && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_value(const CarriedOption& option, std::string_view value) {
  switch (option.value) {
    case Value::none: return value.empty();
    case Value::number: return all_digits(value, 9);
    case Value::size:
      if (!value.empty() && std::string_view("kKmMgGtT").find(value.back()) != std::string_view::npos) value.remove_suffix(1);
      return all_digits(value, 12);
    case Value::percent: return all_digits(value, 3) && std::stoi(std::string(value)) <= 100;
    case Value::boolean: return value == "true" || value == "false";
    case Value::log_level: return std::ranges::find(kLogLevels, value) != std::end(kLogLevels);
    case Value::exact: return value == option.exact;
  }
  return false;
}

// The table's option the word is, with its value checked, and what it asks of the unlock.
std::optional<Unlock> carried_option(std::string_view word) {
  for (const CarriedOption& option : kCarriedOptions) {
    switch (option.form) {
      case Form::attached:
        if (word.starts_with(option.name) && is_value(option, word.substr(option.name.size()))) return Unlock::none;
        break;
      case Form::toggled:
        if (word.size() > 5 && word.starts_with("-XX:") && (word[4] == '+' || word[4] == '-') && word.substr(5) == option.name) {
          return word[4] == '+' ? option.unlock : Unlock::none;
        }
        break;
      case Form::assigned:
        if (word.starts_with("-XX:") && word.substr(4).starts_with(option.name) &&
            word.substr(4 + option.name.size()).starts_with('=') &&
            is_value(option, word.substr(5 + option.name.size()))) {
          return option.unlock;
        }
        break;
      case Form::property: {
        if (!word.starts_with("-D") || !word.substr(2).starts_with(option.name)) break;
        std::string_view rest = word.substr(2 + option.name.size());
        if (rest.empty() && option.value == Value::boolean) return Unlock::none;
        if (rest.starts_with('=') && is_value(option, rest.substr(1))) return Unlock::none;
        break;
      }
      case Form::whole:
        if (word == option.name) return Unlock::none;
        break;
    }
  }
  return std::nullopt;
}

// A shell script's "#" line, a batch file's "rem" and "::" lines.
bool is_comment(std::string_view line) {
  const std::string lower = common::ascii_lower(common::trim(line));
  return lower.starts_with('#') || lower.starts_with("::") || lower == "rem" || lower.starts_with("rem ") ||
         lower.starts_with("@rem ");
}

}  // namespace

LauncherJavaLine launcher_java_line(std::string_view text) {
  std::vector<std::string> lines{""};
  for (const char c : text) {
    if (c == '\n') {
      std::string& line = lines.back();
      while (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && (line.back() == '\\' || line.back() == '^')) {
        line.back() = ' ';
      } else {
        lines.emplace_back();
      }
    } else {
      lines.back() += c;
    }
  }
  for (const std::string& line : lines) {
    if (is_comment(line)) continue;
    std::vector<std::string> words = split_extra_args(line);
    // A batch file names its Java by a Windows path.
    auto program = std::ranges::find_if(words, [](const std::string& word) {
      const std::string name = common::ascii_lower(std::string_view(word).substr(word.find_last_of("/\\") + 1));
      return name == "java" || name == "java.exe" || name == "javaw.exe";
    });
    if (program == words.end()) continue;
    auto jar = std::find(program, words.end(), "-jar");
    if (jar == words.end()) continue;
    LauncherJavaLine found{{program + 1, jar}, {}};
    if (jar + 1 != words.end()) found.jar = *(jar + 1);
    return found;
  }
  return {};
}

bool is_settings_flag(std::string_view word) {
  return word.starts_with("-Xms") || word.starts_with("-Xmx") || word == "-XX:+AlwaysPreTouch" ||
         word.starts_with("-Dfile.encoding=");
}

SortedLauncherFlags sort_launcher_flags(const std::vector<std::string>& jvm_words) {
  // An experimental option starts only behind the launcher's own unlock; without one it stopped
  // that launcher's JVM too, and is left out.
  const bool unlocked = std::ranges::find(jvm_words, kUnlockExperimental) != jvm_words.end();
  std::vector<std::optional<Unlock>> options;
  bool needs_unlock = false;
  for (const std::string& word : jvm_words) {
    std::optional<Unlock> option = carried_option(word);
    if (option == Unlock::required && !unlocked) option.reset();
    needs_unlock = needs_unlock || (unlocked && option && *option != Unlock::none);
    options.push_back(option);
  }
  SortedLauncherFlags sorted;
  bool unlock_carried = false;
  for (std::size_t i = 0; i < jvm_words.size(); ++i) {
    const std::string& word = jvm_words[i];
    if (is_settings_flag(word)) continue;
    if (word == kUnlockExperimental) {
      if (!needs_unlock) sorted.left_out.push_back(word);
      else if (!unlock_carried) sorted.carried.push_back(word);
      unlock_carried = unlock_carried || needs_unlock;
      continue;
    }
    if (!options[i]) {
      sorted.left_out.push_back(word);
      continue;
    }
    // The JVM takes the unlock only before the options it unlocks.
    if (*options[i] != Unlock::none && needs_unlock && !unlock_carried) {
      sorted.carried.emplace_back(kUnlockExperimental);
      unlock_carried = true;
    }
    sorted.carried.push_back(word);
  }
  return sorted;
}

}  // namespace core
