#include "commands/server/launch_command.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>

#include "commands/files/launch_configs.h"
#include "support/scoped_env.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using launch_test::new_server_config;
using Args = std::vector<std::string>;

TEST(SplitExtraArgs, QuotesWhiteSpaceAndBackslashes) {
  struct Case {
    std::string text;
    Args tokens;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"-XX:+UseG1GC  -Dx=1", {"-XX:+UseG1GC", "-Dx=1"}},
      {"-Dname=\"a b\" c", {"-Dname=a b", "c"}},
      {"\"\" a \"\"", {"a"}},
      {"a\"b\"c", {"abc"}},
      {"\"unclosed  tail", {"unclosed  tail"}},
      {"C:\\jdk\\bin \\\"x", {"C:\\jdk\\bin", "\\x"}},
      {"a\tb\nc\r\nd", {"a", "b", "c", "d"}},
      // U+3000 and U+00A0 separate outside quotes, stay inside them.
      {"a\u3000b\u00a0c \"d\u3000e\"", {"a", "b", "c", "d\u3000e"}},
      {"\xed\x95\x9c\xea\xb8\x80 x", {"\xed\x95\x9c\xea\xb8\x80", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_extra_args(c.text), c.tokens) << c.text;
}

TEST(BuildJavaCommand, FullAndMinimalLines) {
  RuntimeConfig c = new_server_config();
  c.javaPath = "  /opt/jdk-21/bin/java \t";
  c.extraArgs = "-XX:+UseG1GC \"-Dmotd=hello world\"";
  c.jarName = " my server.jar";
  ProcessCommand full = build_java_command(c);
  EXPECT_EQ(full.program, "/opt/jdk-21/bin/java");
  EXPECT_THAT(full.arguments, ElementsAre("-Xms2048M", "-Xmx2048M", "-XX:+AlwaysPreTouch", "-Dfile.encoding=UTF-8",
                                          "-XX:+UseG1GC", "-Dmotd=hello world", "-jar", " my server.jar", "nogui"));
  EXPECT_THAT(full.environment, IsEmpty());

  RuntimeConfig m = new_server_config();
  m.javaPath = "   ";
  m.preTouchMemory = false;
  m.encoding = " \t";
  m.nogui = false;
  m.ramMb = 512;
  ProcessCommand minimal = build_java_command(m);
  EXPECT_EQ(minimal.program, "java");
  EXPECT_THAT(minimal.arguments, ElementsAre("-Xms512M", "-Xmx512M", "-jar", "server.jar"));
  m.javaPath.reset();
  m.encoding = " cp949 ";
  EXPECT_EQ(build_java_command(m).program, "java");
  EXPECT_EQ(build_java_command(m).arguments[2], "-Dfile.encoding=cp949");
}

TEST(BuildScriptCommand, JavaHomeAndPath) {
  testing_support::ScopedEnv path("PATH", "/usr/local/bin:/usr/bin");
  RuntimeConfig c = new_server_config();
  for (auto java : {std::optional<std::string>{}, std::optional<std::string>{"  "},
                    std::optional<std::string>{"JAVA"}, std::optional<std::string>{"java"},
                    // A bare name's folder is the empty one, which has no parent.
                    std::optional<std::string>{"java17"}}) {
    c.javaPath = java;
    auto command = build_script_command("run.sh", c);
    ASSERT_TRUE(command) << command.error();
    EXPECT_EQ(command->program, "/bin/sh");
    EXPECT_THAT(command->arguments, ElementsAre("run.sh"));
    EXPECT_THAT(command->environment, IsEmpty()) << java.value_or("(none)");
  }

  c.javaPath = " /opt/jdk-17/bin/java ";
  auto chosen = build_script_command("start.sh", c);
  ASSERT_TRUE(chosen);
  EXPECT_THAT(chosen->arguments, ElementsAre("start.sh"));
  using Env = std::pair<std::string, std::string>;
  EXPECT_THAT(chosen->environment, ElementsAre(Env{"JAVA_HOME", "/opt/jdk-17"},
                                               Env{"PATH", "/opt/jdk-17/bin:/usr/local/bin:/usr/bin"}));

  unsetenv("PATH");
  auto no_path = build_script_command("run.sh", c);
  ASSERT_TRUE(no_path);
  EXPECT_EQ(no_path->environment.back(), (Env{"PATH", "/opt/jdk-17/bin"}));
  setenv("PATH", "/usr/bin:/bin", 1);

  c.javaPath = "/opt/odd:dir/bin/java";
  auto refused = build_script_command("run.sh", c);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "선택한 Java 경로를 실행 환경에 적용하지 못했습니다: path segment contains separator `:`");
}

}  // namespace
