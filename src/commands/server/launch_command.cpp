/*
 * Turns launch settings into a description of the process to start, without starting anything or
 * touching the disk. A direct launch takes its program from the chosen Java and places the split
 * extra options among the JVM options. A script launch leaves the choice of Java to the script and
 * can steer it only through the child's environment. That steering fails when the Java folder
 * cannot be written as one PATH entry.
 */
#include "commands/server/launch_command.h"

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <optional>

#include "common/env.h"
#include "common/text.h"
#include "common/utf8.h"

namespace {

constexpr std::string_view kPathJoinFailed = "선택한 Java 경로를 실행 환경에 적용하지 못했습니다: {}";

// The parent of a path as the path's own text gives it: none for a root or an empty path, so a
// bare file name has the empty folder as parent and that one has none.
std::optional<std::filesystem::path> lexical_parent(const std::filesystem::path& path) {
  if (path.empty() || !path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

}  // namespace

// The compatibility check probes this same result, so the Java that is tested is the one a direct
// launch runs.
std::string java_program(const RuntimeConfig& config) {
  if (!config.javaPath) return "java";
  std::string_view trimmed = common::trim(*config.javaPath);
  return trimmed.empty() ? std::string("java") : std::string(trimmed);
}

std::vector<std::string> split_extra_args(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  bool quoted = false;
  std::size_t i = 0;
  while (i < text.size()) {
    utf8::Decoded ch = utf8::decode(text, i);
    std::string_view bytes = text.substr(i, ch.length);
    i += ch.length;
    if (ch.code_point == '"') {
      // Quotes join text rather than end a token: -Da="x y" -Db gives "-Da=x y" and "-Db", and a
      // lone "" gives nothing.
      quoted = !quoted;
    } else if (!quoted && ch.code_point != utf8::invalid && common::is_white_space(ch.code_point)) {
      if (!current.empty()) tokens.push_back(std::exchange(current, {}));
    } else {
      current.append(bytes);
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

ProcessCommand build_java_command(const RuntimeConfig& config) {
  ProcessCommand command;
  command.program = java_program(config);
  auto& args = command.arguments;
  args.push_back(fmt::format("-Xms{}M", config.ramMb));
  args.push_back(fmt::format("-Xmx{}M", config.ramMb));
  if (config.preTouchMemory) args.emplace_back("-XX:+AlwaysPreTouch");
  std::string_view encoding = common::trim(config.encoding);
  if (!encoding.empty()) args.push_back(fmt::format("-Dfile.encoding={}", encoding));
  // These follow the memory options, so a repeated -Xmx here overrides the one above. They must
  // precede -jar, because Java hands whatever follows the JAR name to the server as its own
  // arguments.
  for (auto& token : split_extra_args(config.extraArgs)) args.push_back(std::move(token));
  args.emplace_back("-jar");
  args.push_back(config.jarName);
  if (config.nogui) args.emplace_back("nogui");
  return command;
}

std::expected<ProcessCommand, std::string> build_script_command(std::string_view script, const RuntimeConfig& config) {
  ProcessCommand command;
  command.program = "/bin/sh";
  command.arguments.emplace_back(script);
  command.script = true;

  std::string java = config.javaPath ? std::string(common::trim(*config.javaPath)) : std::string();
  if (java.empty() || common::ascii_iequals(java, "java")) return command;
  // For /opt/jdk/bin/java, bin is /opt/jdk/bin and home is /opt/jdk. A bare name such as java17
  // has no home, so the environment stays unchanged.
  auto bin = lexical_parent(std::filesystem::path(java));
  if (!bin) return command;
  auto home = lexical_parent(*bin);
  if (!home) return command;

  // A ":" inside an entry would split it into two; the list cannot hold such an entry.
  std::string search_path = bin->string();
  if (search_path.find(':') != std::string::npos) {
    return std::unexpected(fmt::format(fmt::runtime(kPathJoinFailed), "path segment contains separator `:`"));
  }
  if (auto inherited = common::env_value_even_empty("PATH")) {
    search_path += ':';
    search_path += *inherited;
  }
  command.environment.emplace_back("JAVA_HOME", home->string());
  command.environment.emplace_back("PATH", std::move(search_path));
  return command;
}
