#pragma once

// What the program knows about Java: the majors a server runs on, the probe that asks one Java
// program for its version, and the search for the Java installations of this PC.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/reply_records.h"

namespace server {

// One of 8, 16, 17, 21, 25.
std::uint32_t required_java_major(std::string_view minecraft_version);

// The newest major a server that needs `required_major` still runs on; none when no newer Java is
// known to break it.
std::optional<std::uint32_t> newest_allowed_java_major(std::uint32_t required_major);

// The Java a server runs on: the oldest major it needs and the newest it is known to run on (none:
// no newer Java is known to break it).
struct JavaRequirement {
  std::uint32_t major = 8;
  std::optional<std::uint32_t> newest;
};

// A server's requirement by its core and its record's version. A game server's comes from the
// Minecraft version (`required_java_major`, bounded by `newest_allowed_java_major`). A proxy's
// version is the proxy's own, never a Minecraft version: Velocity needs 8 before 3.0, 11 up to
// 3.2, 17 up to 3.4 and 21 from 3.5; Waterfall, as BungeeCord, 8; neither has a newer bound.
JavaRequirement server_java_requirement(std::string_view core, std::string_view version);

// Reads the output of "PROGRAM -version": the first double-quoted text is the version.
std::optional<JavaInstallation> parse_java_version_output(const std::string& program, std::string_view error_output,
                                                          std::string_view standard_output);

// Runs the program with "-version" (10 s at most); nothing when it cannot be started, does not end
// in time or prints no quoted version.
std::optional<JavaInstallation> probe_java(const std::string& program);

// Appends folder/bin/java when that names a regular file (links followed).
void push_java_exe_if_present(std::vector<std::string>& candidates, const std::filesystem::path& folder);

// Where the search looks; `system_places()` gives this PC's.
struct JavaSearchPlaces {
  std::optional<std::string> java_home;
  std::vector<std::string> path_entries;  // the PATH folders, in order
  // Folders whose entries may each be a Java home, each with a name filter ("" takes all).
  struct VendorFolder {
    std::filesystem::path folder;
    std::string name_contains;
  };
  std::vector<VendorFolder> vendor_folders;

  static JavaSearchPlaces system_places();
};

// Probes "java" (found through PATH), JAVA_HOME, each PATH folder's java and the vendor folders'
// homes, each distinct file once (links folded to the first path found for it), and sorts the
// answers: newest major first, then by path.
std::vector<JavaInstallation> detect_java_versions(const JavaSearchPlaces& places = JavaSearchPlaces::system_places());

// Sorts in place by `majorVersion` descending, then `path` ascending, bytewise, stable.
void sort_java_installations(std::vector<JavaInstallation>& installations);

// Preference among installations of one major: not a shim first ("java" through PATH and the
// alternatives link /usr/bin/java are shims), then the shorter path.
struct JavaCandidateRank {
  bool shim = false;
  std::size_t length = 0;
  auto operator<=>(const JavaCandidateRank&) const = default;
};
JavaCandidateRank java_candidate_rank(const JavaInstallation& installation);

}  // namespace server
