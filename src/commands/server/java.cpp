#include "commands/server/java.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <set>

#include "commands/models/core_types.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/minecraft_versions.h"
#include "common/env.h"
#include "common/regex.h"
#include "common/tasks.h"
#include "common/utf8.h"
#include "platform/process.h"

namespace server {
namespace {

using namespace std::chrono_literals;

// A Java that never answers is given up after this long.
constexpr auto kProbeLimit = 10s;

// The major version in a Java version text: the piece after "1." for the old scheme (8 when it does
// not read), else the first piece.
std::uint32_t major_of(std::string_view version) {
  if (version.starts_with("1.")) {
    auto rest = version.substr(2);
    return storage::read_version_number(rest.substr(0, rest.find('.'))).value_or(8);
  }
  return storage::read_version_number(version.substr(0, version.find('.'))).value_or(0);
}

// Any error while looking counts as absent.
void push_if_regular_file(std::vector<std::string>& candidates, const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) candidates.push_back(storage::path_text(path));
}

const common::Regex& quoted_text() {
  static const common::Regex regex = *common::Regex::compile("\"([^\"]+)\"");
  return regex;
}

}  // namespace

std::uint32_t required_java_major(std::string_view minecraft_version) {
  auto [first, minor, patch] = storage::parse_version_triple(minecraft_version);
  if (first > 25) return 25;
  if (first == 1 && minor >= 21) return 21;
  if (first == 1 && minor == 20 && patch >= 5) return 21;
  if (first == 1 && minor >= 18) return 17;
  if (first == 1 && minor == 17) return 16;
  return 8;
}

std::optional<JavaInstallation> parse_java_version_output(const std::string& program, std::string_view error_output,
                                                          std::string_view standard_output) {
  std::string text = utf8::sanitize(error_output) + utf8::sanitize(standard_output);
  auto match = quoted_text().search(text);
  if (!match || !match->groups[1]) return std::nullopt;
  JavaInstallation java;
  java.path = program;
  java.version = std::string(*match->groups[1]);
  java.majorVersion = major_of(java.version);
  for (const char* vendor : {"Temurin", "OpenJDK", "Microsoft", "Oracle", "BellSoft", "Zulu"}) {
    if (text.find(vendor) != std::string::npos) {
      java.vendor = vendor;
      break;
    }
  }
  java.recommended = java.majorVersion >= 21;
  return java;
}

std::optional<JavaInstallation> probe_java(const std::string& program) {
  auto run = platform::run_captured(program, {"-version"}, kProbeLimit);
  // A probe that ran out of time counts as no answer, whatever it printed before.
  if (!run || !run->exit_code) return std::nullopt;
  return parse_java_version_output(program, run->error, run->output);
}

void push_java_exe_if_present(std::vector<std::string>& candidates, const std::filesystem::path& folder) {
  push_if_regular_file(candidates, folder / "bin" / "java");
}

JavaSearchPlaces JavaSearchPlaces::system_places() {
  JavaSearchPlaces places;
  if (auto home = common::env_value_even_empty("JAVA_HOME")) places.java_home = *home;
  if (auto path = common::env_value_even_empty("PATH")) {
    std::string_view rest = *path;
    for (;;) {
      auto colon = rest.find(':');
      places.path_entries.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  places.vendor_folders = {{"/usr/lib/jvm", ""}, {"/usr/java", ""}, {"/opt", "jdk"}};
  if (auto user_home = common::env_value("HOME")) {
    places.vendor_folders.push_back({std::filesystem::path(*user_home) / ".sdkman" / "candidates" / "java", ""});
    places.vendor_folders.push_back({std::filesystem::path(*user_home) / ".jdks", ""});
  }
  return places;
}

std::optional<std::uint32_t> newest_allowed_java_major(std::uint32_t required_major) {
  switch (required_major) {
    case 8:
    case 16:
      return 17;
    case 17:
      return 21;
    case 21:
      return 25;
    default:
      return std::nullopt;
  }
}

namespace {

// Velocity's own releases: 3.0 moved it to Java 11, 3.3 to 17 and 3.5 to 21.
std::uint32_t velocity_java_major(std::string_view velocity_version) {
  using storage::VersionTriple;
  const VersionTriple version = storage::parse_version_triple(velocity_version);
  if (version >= VersionTriple{3, 5, 0}) return 21;
  if (version >= VersionTriple{3, 3, 0}) return 17;
  if (version >= VersionTriple{3, 0, 0}) return 11;
  return 8;
}

}  // namespace

JavaRequirement server_java_requirement(std::string_view core, std::string_view version) {
  const CoreRow& row = core_row(core);
  if (!is_proxy(row)) {
    const std::uint32_t major = required_java_major(version);
    return {major, newest_allowed_java_major(major)};
  }
  if (row.key == "velocity") return {velocity_java_major(version), std::nullopt};
  return {8, std::nullopt};  // Waterfall
}

namespace {

// The file a candidate runs: "java" as the probe's own PATH lookup finds it, every link followed.
// A candidate that resolves to nothing keys by its own text.
std::string resolved_java_key(const std::string& candidate) {
  std::error_code ec;
  if (candidate == "java") {
    std::string_view rest = common::env_value("PATH").value_or("");
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (entry.empty()) continue;
      const std::filesystem::path file = std::filesystem::path(entry) / "java";
      if (std::filesystem::is_regular_file(file, ec)) {
        std::filesystem::path real = std::filesystem::canonical(file, ec);
        return ec ? candidate : real.string();
      }
    }
    return candidate;
  }
  std::filesystem::path real = std::filesystem::canonical(candidate, ec);
  return ec ? candidate : real.string();
}

}  // namespace

std::vector<JavaInstallation> detect_java_versions(const JavaSearchPlaces& places) {
  std::vector<std::string> candidates{"java"};
  if (places.java_home) push_java_exe_if_present(candidates, *places.java_home);
  // The PATH folders stand where the system's own lookup tool would answer.
  for (const auto& entry : places.path_entries) {
    if (!entry.empty()) push_if_regular_file(candidates, std::filesystem::path(entry) / "java");
  }
  std::vector<std::string> vendor_candidates;
  for (const auto& vendor : places.vendor_folders) {
    std::error_code ec;
    std::filesystem::directory_iterator it(vendor.folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      if (!vendor.name_contains.empty() &&
          it->path().filename().string().find(vendor.name_contains) == std::string::npos) {
        continue;
      }
      push_java_exe_if_present(vendor_candidates, it->path());
    }
  }
  candidates.insert(candidates.end(), vendor_candidates.begin(), vendor_candidates.end());

  // One Java is often reached through several links (/bin/java, /usr/bin/java, the alternatives
  // and the /usr/lib/jvm names of one JDK): each file is probed and listed once, under the first
  // path found for it. Paths are case-sensitive here.
  // Each probe starts a JVM; they run side by side and are collected in candidate order.
  std::set<std::string> seen;
  std::vector<std::future<std::optional<JavaInstallation>>> probes;
  for (const auto& candidate : candidates) {
    if (!seen.insert(resolved_java_key(candidate)).second) continue;
    probes.push_back(tasks::spawn_blocking([candidate] { return probe_java(candidate); }));
  }
  std::vector<JavaInstallation> found;
  for (auto& probe : probes) {
    if (auto java = probe.get()) found.push_back(std::move(*java));
  }
  sort_java_installations(found);
  return found;
}

void sort_java_installations(std::vector<JavaInstallation>& installations) {
  std::ranges::stable_sort(installations, [](const JavaInstallation& a, const JavaInstallation& b) {
    if (a.majorVersion != b.majorVersion) return a.majorVersion > b.majorVersion;
    return a.path < b.path;
  });
}

JavaCandidateRank java_candidate_rank(const JavaInstallation& installation) {
  // /bin/java is the same alternatives link where /bin is merged into /usr.
  bool shim = installation.path == "java" || installation.path == "/usr/bin/java" || installation.path == "/bin/java";
  return {shim, installation.path.size()};
}

}  // namespace server
