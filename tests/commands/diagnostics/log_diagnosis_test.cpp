/*
 * Checks the diagnosis that turns a server log into findings at three levels: texts passed
 * straight to the analysis and masking functions, files read through an opened handle, and
 * commands sent to a headless driver. Most tests walk a table of logs and compare finding ids,
 * related lines or the Korean texts. Beside the tables stands plain_findings, a slow second
 * implementation of the same selection, which must agree with the real one on randomly crafted
 * logs. A change to the selection rules therefore has to be made there as well. Tests that need
 * files make their own temporary folder or runtime home.
 */
#include "commands/diagnostics/log_diagnosis.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "commands/diagnostics/log_trace.h"
#include "common/regex.h"
#include "common/utf8.h"

#include "json/record.h"
#include "platform/folder_handle.h"
#include "support/fake_server.h"
#include "support/headless_session.h"

namespace {

namespace fs = std::filesystem;
using diagnostics::analyze_log_text;
using diagnostics::mask_log_text;
using nlohmann::json;

// The diagnosis of a file as the commands take it: opened beneath its held folder.
std::expected<std::vector<DiagnosticFinding>, std::string> analyze_file(const fs::path& file) {
  // Opens the parent folder first and then the last path component beneath that handle, so the
  // file is reached through the folder that is held and not through a second lookup of the whole
  // path. Either failure is flattened into its message, which the tests print when their ASSERT on
  // the result fails. Callers pass a folder joined with a file name, so parent_path() is not empty
  // here.
  auto folder = platform::FolderHandle::open(file.parent_path());
  if (!folder) return std::unexpected(folder.error().message());
  auto opened = folder->open_file(file.filename());
  if (!opened) return std::unexpected(opened.error().message());
  return diagnostics::analyze_log_file(*opened, file);
}

// Reduces the findings to their ids in the order they came. Because an id ends in the number of
// findings before it, comparing these lists checks the count, the order and the numbering at once:
// {"java_version-0", "eula-1"} fails if the two swap places, if one is missing or if a third
// appears.
std::vector<std::string> ids(const std::vector<DiagnosticFinding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f.id);
  return out;
}

// Pairs each id with its related lines and leaves the user-facing texts out. This is the shape
// that plain_findings returns, so the result of the real analysis and that of the plain scan can
// be compared with a single EXPECT_EQ.
std::vector<std::pair<std::string, std::vector<std::string>>> kept_by(const std::vector<DiagnosticFinding>& findings) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& f : findings) out.emplace_back(f.id, f.relatedLines);
  return out;
}

// Fixes the basic contract of a finding: findings follow the order of the rule table whatever the
// order of the log, each carries the lines that matched, and the general "unknown" finding appears
// where no rule matched but a line holds one of the fallback words. An ordinary line or an empty
// text gives no finding at all.
TEST(LogDiagnosis, FindingsComeInTableOrderWithTheirLines) {
  struct Case {
    std::string log;
    std::vector<std::string> ids;
    // One list for each finding, at the same index as its id in `ids`.
    std::vector<std::vector<std::string>> lines;
  };
  std::string twenty;
  // Twenty matching lines are more than a finding shows. The expected list built below holds the
  // first eight, so the test fails both when the limit changes and when the last lines are kept
  // instead of the first.
  for (int i = 1; i <= 20; ++i) twenty += fmt::format("[{}] Can't keep up! Running behind\n", i);
  std::vector<std::string> first_eight;
  // The expected texts lack the line feed that the input has, since a related line is stored
  // without its line end. The same holds for CR LF, which the first row of the table uses.
  for (int i = 1; i <= 8; ++i) first_eight.push_back(fmt::format("[{}] Can't keep up! Running behind", i));
  // In the first row the EULA line stands before the Java line in the log, yet the Java finding
  // comes first and gets number 0, because the rule table lists it earlier. In the last rows the
  // words "warn", "error" and "exception" in lower case give nothing, while "[WARN]", "Caused by"
  // and "ERROR" do.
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
      // Rules ignore case; the alternatives are fixed phrases ("failed to bind" alone is none, the
      // server's own "FAILED TO BIND TO PORT" is).
      {"FAILED TO START: BIND FAILED\nmixin apply failed: x\nfailed to bind\nfailed to bind to port",
       {"port_conflict-0", "mod_conflict-1"},
       {{"FAILED TO START: BIND FAILED", "failed to bind to port"}, {"mixin apply failed: x"}}},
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
    // Both sizes bound the index because the EXPECT above does not stop the test: with a wrong
    // number of findings the loop must still not read past either list.
    for (std::size_t i = 0; i < findings.size() && i < c.lines.size(); ++i) {
      EXPECT_EQ(findings[i].relatedLines, c.lines[i]) << c.log;
    }
  }
  std::string warnings;
  // Twelve lines, "WARN 0" to "WARN 11", that match no rule and so reach the general finding. The
  // limit of eight applies there too, which makes "WARN 7" the last line shown.
  for (int i = 0; i < 12; ++i) warnings += fmt::format("WARN {}\n", i);
  auto unknown = analyze_log_text(warnings);
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].relatedLines.size(), 8u);
  EXPECT_EQ(unknown[0].relatedLines.back(), "WARN 7");
  // Both sides are parsed before they are compared, so the order of keys and the spacing of the
  // compact output do not matter, while a missing, extra or renamed field does. The leading :: is
  // needed because plain `json` is nlohmann's type in this namespace, and to_compact lives in the
  // project's own global namespace of the same name. The related lines are taken from the finding
  // itself, as their content was checked just above.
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
  // A text without a line feed still counts as one line. The severity and the solution come from
  // the EULA rule's own entry, so this row holds the connection between a matched rule and the
  // texts it hands out.
  auto eula = analyze_log_text("You need to agree to the EULA in order to run the server. Go to eula.txt for more info.");
  ASSERT_EQ(eula.size(), 1u);
  EXPECT_EQ(eula[0].severity, "치명적");
  EXPECT_EQ(eula[0].solution, "자동 해결에서 EULA 동의 처리를 실행하세요.");
}

// Masking hides three kinds of private text: addresses, values of secrets and the user's folder
// with what follows it in a path. The test goes through mask_log_text directly and then once
// through the analysis, because related lines are shown to the user and must carry the masked
// form.
TEST(LogDiagnosis, MasksUserNamesAddressesAndSecrets) {
  // The rows fix where each mask begins and ends. A port after an address stays, and a secret's
  // value runs up to the next white space. A dotted number joined to a letter in front is left
  // alone, while of five dotted groups the first four are masked and ".5" remains. A secret needs
  // "=" after its name, so the form with a colon passes unchanged. A path is cut right after the
  // user's name and replaced up to the next white space, keeping the slash style and the case of
  // the folders as they were written.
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
      // Windows folders written with forward slashes, as Java writes paths and URLs.
      {"at C:/Users/kim/AppData/x.jar done", "at C:/Users/<사용자>/... done"},
      {"jar /C:/Users/kim/x", "jar /C:/Users/<사용자>/..."},
      {"file:/C:/Users/Kim%20Min/server/mods/a.jar!/ loaded", "file:/C:/Users/<사용자>/... loaded"},
      {"SpongePowered MIXIN Subsystem Version=0.8.5 Source=union:/C:/Users/kim/AppData/Roaming/.minecraft/libraries/org/"
       "spongepowered/mixin/0.8.5/mixin-0.8.5.jar%2399!/ Service=ModLauncher Env=SERVER",
       "SpongePowered MIXIN Subsystem Version=0.8.5 Source=union:/C:/Users/<사용자>/... Service=ModLauncher Env=SERVER"},
      {"d:/users/kim", "d:/users/<사용자>/..."},
      // macOS home folders.
      {"/Users/kim/Library/Application Support/server", "/Users/<사용자>/... Support/server"},
      {"file:/Users/kim/server/mods/a.jar", "file:/Users/<사용자>/..."},
      // A version in a range is no address; an address in a login line is.
      {"requires [jei@[4.14.3.242,)]", "requires [jei@[4.14.3.242,)]"},
      {"mods@(1.12.2.1,) and @(4.1.0.2] and [1.2.3.4]", "mods@(1.12.2.1,) and @(4.1.0.2] and [1.2.3.4]"},
      {"Steve[/192.168.0.5:51234] logged in with entity id 7", "Steve[/<IP>:51234] logged in with entity id 7"},
      {"[10.0.0.1:25565] and (10.0.0.2 x", "[<IP>:25565] and (<IP> x"},
      // A version joined to a file's name is no address; one alone before ".jar" still is.
      {"Found mod file Baubles-1.7.10-1.0.1.10.jar of type MOD", "Found mod file Baubles-1.7.10-1.0.1.10.jar of type MOD"},
      {"mods/jei_1.12.2-4.16.1.302.zip and x1.2.3.4.jar", "mods/jei_1.12.2-4.16.1.302.zip and x1.2.3.4.jar"},
      {"from 10.0.0.1.jar and -10.0.0.2:1 and a-10.0.0.3.jarx", "from <IP>.jar and -<IP>:1 and a-<IP>.jarx"},
  };
  for (const auto& [text, masked] : cases) EXPECT_EQ(mask_log_text(text), masked) << text;
  // Related lines show the masked text.
  auto findings = analyze_log_text("[ERROR] login from 10.1.2.3:5000 with secret=s3 failed\n");
  ASSERT_EQ(findings.size(), 1u);
  // The line has two private parts and both are replaced in one pass, while the port and the words
  // around them stay, so the finding still tells what failed. It is the general finding's fallback
  // word, "[ERROR]", that brings this line in.
  EXPECT_EQ(findings[0].relatedLines, std::vector<std::string>{"[ERROR] login from <IP>:5000 with secret=<마스킹됨> failed"});
}

// The wordings that the servers and loaders really print, each in its own line form.
TEST(LogDiagnosis, NamesTheProblemInEachServerFamilysOwnWording) {
  // Pairs of a log and the bare rule id that it must give; the number is added when the ids are
  // compared. The same id covers wordings with different causes, for example a busy port and an
  // address that the machine does not have, or a Java that is too old and one that is too new.
  // What sets them apart is the finding's text, which FindingTextsFollowTheWording checks.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // vanilla, Paper: a busy port and an address this PC does not have (Linux, macOS)
      {"[12:00:01] [Server thread/WARN]: The exception was: io.netty.channel.unix.Errors$NativeIoException: bind(..) failed: "
       "Address already in use", "port_conflict"},
      {"[12:00:01 WARN]: The exception was: io.netty.channel.unix.Errors$NativeIoException: bind(..) failed: Cannot assign "
       "requested address", "port_conflict"},
      {"[12:00:01] [Server thread/WARN]: The exception was: java.net.BindException: Can't assign requested address",
       "port_conflict"},
      // Java too old: the JVM, Paper, Spigot; too new: Paper 1.16, old Forge; Fabric's resolution
      {"Error: LinkageError occurred while loading main class net.minecraft.bundler.Main\n"
       "\tjava.lang.UnsupportedClassVersionError: net/minecraft/bundler/Main has been compiled by a more recent version of "
       "the Java Runtime (class file version 65.0), this version of the Java Runtime only recognizes class file versions up "
       "to 61.0", "java_version"},
      {"Paper requires running the server with Java 17 or above. For information on how to update Java, see "
       "https://docs.papermc.io/misc/java-install", "java_version"},
      {"Unsupported Java detected (52.0). This version of Minecraft requires at least Java 16. Check your Java version with "
       "the command 'java -version'.", "java_version"},
      {"Unsupported Java detected (61.0). Only up to Java 16 is supported.", "java_version"},
      {"Exception in thread \"main\" java.lang.ClassCastException: class jdk.internal.loader.ClassLoaders$AppClassLoader "
       "cannot be cast to class java.net.URLClassLoader (jdk.internal.loader.ClassLoaders$AppClassLoader and "
       "java.net.URLClassLoader are in module java.base of loader 'bootstrap')", "java_version"},
      {"\t - Mod 'Minecraft' (minecraft) 1.20.5 requires version 21 or later of 'OpenJDK 64-Bit Server VM' (java), but only "
       "the wrong version is present: 17!", "java_version"},
      {"\t - Mod 'Sodium' (sodium) 0.4.10 requires version 17 or later of java, but only the wrong version is present: 16!",
       "java_version"},
      {"[12:00:01] [main/ERROR]: Mod 'Lithium' (lithium) 0.12.1 depends java >=21", "java_version"},
      // the JVM asked for too large a heap; a heap that filled up
      {"Error occurred during initialization of VM\nCould not reserve enough space for 8388608KB object heap", "out_of_memory"},
      {"Error occurred during initialization of VM\nCould not reserve enough space for object heap", "out_of_memory"},
      {"[12:00:01] [Server thread/ERROR]: Encountered an unexpected exception\njava.lang.OutOfMemoryError: Java heap space",
       "out_of_memory"},
      // Bukkit, Spigot and Paper plugin loading
      {"[12:00:01 ERROR]: Could not load 'plugins/Essentials.jar' in folder 'plugins'\n"
       "org.bukkit.plugin.UnknownDependencyException: Unknown/missing dependency plugins: [Vault]. Please download and "
       "install these plugins to run 'Essentials'.", "plugin_error"},
      {"[12:00:01 ERROR]: [LegacyPluginLoadingStrategy] Could not load 'plugins/Broken.jar' in 'plugins'", "plugin_error"},
      {"[12:00:01] [Server thread/ERROR]: org.bukkit.plugin.InvalidPluginException: java.lang.NoClassDefFoundError: a/B",
       "plugin_error"},
      {"org.bukkit.plugin.InvalidDescriptionException: Invalid plugin.yml", "plugin_error"},
      {"[12:00:01 ERROR]: Error occurred while enabling Shop v1.0 (Is it up to date?)", "plugin_error"},
      // Forge and NeoForge 1.17 on, Forge 1.12, Fabric 0.15 on and 0.14, mixin failures
      {"[12:00:01] [main/ERROR] [net.minecraftforge.fml.loading.ModSorter/LOADING]: Missing or unsupported mandatory "
       "dependencies:\n\tMod ID: 'architectury', Requested by: 'roughlyenoughitems', Expected range: '[9.1.12,)', Actual "
       "version: '[MISSING]'", "mod_conflict"},
      {"[12:00:01] [main/ERROR] [net.neoforged.fml.loading.ModSorter/LOADING]: Missing or unsupported mandatory dependencies:",
       "mod_conflict"},
      {"net.minecraftforge.fml.common.MissingModsException: Mod jeresources (Just Enough Resources) requires "
       "[jei@[4.14.3.242,)]", "mod_conflict"},
      {"[12:00:01] [Client thread/FATAL] [FML]: Missing Mods:", "mod_conflict"},
      {"[12:00:01] [main/ERROR]: Incompatible mods found!\n"
       "\t - Mod 'Sodium Extra' (sodium-extra) 0.5.1 requires version 0.92.0 or later of mod 'Fabric API' (fabric-api), "
       "which is missing!", "mod_conflict"},
      {"net.fabricmc.loader.impl.FormattedException: Incompatible mod set!", "mod_conflict"},
      {"[12:00:01] [main/ERROR]: Mixin apply failed sodium.mixins.json:core.MixinMinecraftServer -> "
       "net.minecraft.server.MinecraftServer: org.spongepowered.asm.mixin.injection.throwables.InvalidInjectionException",
       "mod_conflict"},
      {"[12:00:01] [main/WARN]: Mixin apply for mod create failed create.mixins.json:AccessorMixin -> net.minecraft.class_1",
       "mod_conflict"},
      {"Caused by: org.spongepowered.asm.mixin.transformer.throwables.MixinTransformerError: An unexpected critical error was "
       "encountered", "mod_conflict"},
      {"Caused by: org.spongepowered.asm.mixin.throwables.MixinApplyError: Mixin [a.mixins.json:B] from phase [DEFAULT]",
       "mod_conflict"},
      {"org.spongepowered.asm.mixin.transformer.throwables.InvalidMixinException: @Shadow field x was not located",
       "mod_conflict"},
      {"[12:00:01] [main/ERROR]: Mixin transformation of net.minecraft.class_1234 failed", "mod_conflict"},
      // vanilla
      {"[12:00:01] [Server thread/INFO]: You need to agree to the EULA in order to run the server. Go to eula.txt for more "
       "info.", "eula"},
      {"[12:00:01] [Server thread/WARN]: Can't keep up! Is the server overloaded? Running 2154ms or 43 ticks behind",
       "performance"},
  };
  for (const auto& [log, rule] : cases) {
    // The whole list of ids is compared with a list of one element, so a second rule that fires on
    // the same text is a failure too. Many of these logs also hold "ERROR", "WARN" or "Exception";
    // the general finding must stay away there because a rule has already explained the log.
    EXPECT_EQ(ids(analyze_log_text(log)), std::vector<std::string>{rule + "-0"}) << log;
  }
}

// Each failure by the text its own software prints for it, one or two lines in the family's line
// form, with the project and source file that the wording was taken from.
TEST(LogDiagnosis, NamesEachFailureByTheTextItsSourcePrints) {
  struct Case {
    std::string log;
    std::string rule;
    // Takes no part in the check. It is printed on failure, so that whoever changes a pattern can
    // see which software prints the text that is no longer recognised.
    std::string source;
  };
  // Some rows sit close to the border between two rules. "requires version 1.21 of 'Minecraft'
  // (minecraft)" is a conflict of mods, not a demand on Java, and "Mods share ID with builtin mod
  // java" is a mod finding although it names java. Rows with two lines check that a headline and
  // its detail, such as "Could not bind to host" and the exception beneath it, end in one finding
  // and not two.
  const std::vector<Case> cases = {
      // a bind failure, with and without the exception
      {"[12:00:01] [Server thread/WARN]: **** FAILED TO BIND TO PORT!", "port_conflict",
       "Paper: paper-server/patches/sources/net/minecraft/server/dedicated/DedicatedServer.java.patch (vanilla)"},
      {"[12:00:01 ERROR]: Encountered an unexpected exception\njava.lang.IllegalStateException: Failed to bind to port",
       "port_conflict", "Paper: paper-server/patches/sources/net/minecraft/server/dedicated/DedicatedServer.java.patch"},
      {"[12:00:01 ERROR]: Can't bind to /0.0.0.0:25577", "port_conflict",
       "Velocity: proxy/src/main/java/com/velocitypowered/proxy/network/ConnectionManager.java"},
      {"12:00:01 [WARNING] Could not bind to host /0.0.0.0:25577\n"
       "io.netty.channel.unix.Errors$NativeIoException: bind(..) failed: Address already in use",
       "port_conflict", "BungeeCord: proxy/src/main/java/net/md_5/bungee/BungeeCord.java (Waterfall's too)"},
      // the JVM cannot get the memory
      {"OpenJDK 64-Bit Server VM warning: INFO: os::commit_memory(0x0000000700000000, 4294967296, 0) failed; "
       "error='Not enough space' (errno=12)",
       "out_of_memory", "OpenJDK: src/hotspot/os/linux/os_linux.cpp"},
      {"#\n# There is insufficient memory for the Java Runtime Environment to continue.\n"
       "# Native memory allocation (mmap) failed to map 4294967296 bytes for committing reserved memory.",
       "out_of_memory", "OpenJDK: src/hotspot/share/utilities/vmError.cpp"},
      {"# Native memory allocation (malloc) failed to allocate 1048576 bytes. Error detail: AllocateHeap", "out_of_memory",
       "OpenJDK: src/hotspot/share/utilities/vmError.cpp"},
      // Paper's own plugin loader (1.19.3 on)
      {"[12:00:01 ERROR]: [DirectoryProviderSource] Error loading plugin: Directory 'plugins/Broken.jar' does not contain a "
       "paper-plugin.yml or plugin.yml! Could not determine plugin type, cannot load a plugin from it!",
       "plugin_error", "Paper: paper-server/src/main/java/io/papermc/paper/plugin/provider/source/DirectoryProviderSource.java"},
      {"[12:00:01 ERROR]: [DirectoryProviderSource] Error preparing plugin context: Directory 'plugins/Old.jar' failed to "
       "update!",
       "plugin_error", "Paper: paper-server/src/main/java/io/papermc/paper/plugin/provider/source/DirectoryProviderSource.java"},
      {"[12:00:01 ERROR]: [EntrypointUtil] File 'extra/Shop.jar' does not exist, cannot load a plugin from it!",
       "plugin_error", "Paper: paper-server/src/main/java/io/papermc/paper/plugin/provider/source/FileProviderSource.java"},
      {"[12:00:01 ERROR]: [DirectoryProviderSource] java.lang.IllegalArgumentException: plugins/paper-1.21.1.jar appears to "
       "be a server jar! Server jars do not belong in the plugin folder.",
       "plugin_error", "Paper: paper-server/src/main/java/io/papermc/paper/plugin/provider/source/FileProviderSource.java"},
      {"[12:00:01 ERROR]: [ModernPluginLoadingStrategy] Ambiguous plugin name 'Shop' for files 'plugins/Shop-2.jar' and "
       "'plugins/Shop-1.jar' in 'plugins'",
       "plugin_error",
       "Paper: paper-server/src/main/java/io/papermc/paper/plugin/entrypoint/strategy/modern/ModernPluginLoadingStrategy.java"},
      {"[12:00:01 ERROR]: [ModernPluginLoadingStrategy] Could not load plugin 'Shop.jar' in folder 'plugins'", "plugin_error",
       "Paper: paper-server/src/main/java/io/papermc/paper/plugin/entrypoint/strategy/modern/ModernPluginLoadingStrategy.java"},
      // the proxies' plugin loaders
      {"[12:00:01 ERROR]: Can't load plugin signedvelocity due to missing dependency packetevents", "plugin_error",
       "Velocity: proxy/src/main/java/com/velocitypowered/proxy/plugin/VelocityPluginManager.java"},
      {"[12:00:01 ERROR]: Can't create module for plugin luckperms", "plugin_error",
       "Velocity: proxy/src/main/java/com/velocitypowered/proxy/plugin/VelocityPluginManager.java"},
      {"[12:00:01 ERROR]: Unable to load plugin plugins/Broken.jar", "plugin_error",
       "Velocity: proxy/src/main/java/com/velocitypowered/proxy/plugin/VelocityPluginManager.java"},
      {"12:00:01 [WARNING] Vault (required by Shop) is unavailable", "plugin_error",
       "BungeeCord: api/src/main/java/net/md_5/bungee/api/plugin/PluginManager.java"},
      {"[12:00:01 WARN]: Circular dependency detected: A -> B -> A", "plugin_error",
       "BungeeCord: api/src/main/java/net/md_5/bungee/api/plugin/PluginManager.java (Waterfall)"},
      {"12:00:01 [WARNING] Exception encountered when loading plugin: Shop", "plugin_error",
       "BungeeCord: api/src/main/java/net/md_5/bungee/api/plugin/PluginManager.java"},
      {"12:00:01 [WARNING] Could not load plugin from file plugins/Broken.jar", "plugin_error",
       "BungeeCord: api/src/main/java/net/md_5/bungee/api/plugin/PluginManager.java"},
      {"[12:00:01 WARN]: Error loading plugin Shop", "plugin_error",
       "BungeeCord: api/src/main/java/net/md_5/bungee/api/plugin/PluginManager.java (Waterfall)"},
      // Sponge's plugin loader
      {"[12:00:01] [main/ERROR] [Sponge]: *                      SPONGE PLUGINS FAILED TO LOAD                       *\n"
       "[12:00:01] [main/ERROR] [Sponge]: * The following plugins are missing dependencies:                          *",
       "plugin_error", "Sponge: vanilla/src/main/java/org/spongepowered/vanilla/launch/plugin/resolver/ResolutionResult.java"},
      {"[12:00:01] [main/ERROR] [Sponge]: * The following plugins require different version(s) of dependencies you have "
       "installed: *",
       "plugin_error", "Sponge: vanilla/src/main/java/org/spongepowered/vanilla/launch/plugin/resolver/ResolutionResult.java"},
      // FML: NeoForge 21 (its loading-issue list and crash report), NeoForge 20 and Forge 1.13 on, Forge 1.12
      {"net.neoforged.fml.ModLoadingException: Loading errors encountered:\n"
       "\t- Mod roughlyenoughitems requires architectury 13.0.6 or above\n"
       "\t  Currently, architectury is not installed",
       "mod_conflict", "NeoForge FML: loader/src/main/java/net/neoforged/fml/ModLoadingException.java"},
      {"\t- Mod create requires flywheel between 1.0.0 and 1.1", "mod_conflict",
       "NeoForge FML: loader/src/main/resources/lang/en_us.json (fml.modloading.missingdependency)"},
      {"\t- Mod jei only supports minecraft 1.21.1", "mod_conflict",
       "NeoForge FML: loader/src/main/resources/lang/en_us.json (fml.modloading.missingdependency.optional)"},
      {"\t- Mod sodium is incompatible with embeddium any", "mod_conflict",
       "NeoForge FML: loader/src/main/resources/lang/en_us.json (fml.modloading.incompatiblemod)"},
      {"\t- File mods/sodium-fabric-0.6.0.jar is a Fabric mod and cannot be loaded", "mod_conflict",
       "NeoForge FML: loader/src/main/resources/lang/en_us.json (fml.modloading.brokenfile.fabric)"},
      {"\t- File mods/broken.jar is not a valid mod file", "mod_conflict",
       "NeoForge FML: loader/src/main/resources/lang/en_us.json (fml.modloading.brokenfile)"},
      {"\t- Mod create is present in multiple files: create-1.jar, create-2.jar", "mod_conflict",
       "NeoForge FML: loader/src/main/resources/lang/en_us.json (fml.modloading.duplicate_mod)"},
      {"\t- Detected a mod dependency cycle: a -> b -> a", "mod_conflict",
       "NeoForge FML: loader/src/main/resources/lang/en_us.json (fml.modloading.cycle)"},
      {"\t- Some mods have requested conflicting versions of: kotlinforforge. Requested by: a, b.", "mod_conflict",
       "NeoForge FML: loader/src/main/resources/lang/en_us.json (fml.dependencyloading.conflictingdependencies)"},
      {"\t- Mod File mods/kotlin.jar needs language provider kotlinforforge:5 or above to load", "mod_conflict",
       "NeoForge FML: loader/src/main/resources/lang/en_us.json (fml.language.missingversion)"},
      {"\t- Create (create) has failed to load correctly\n\t  java.lang.NoClassDefFoundError: dev/engine_room/flywheel/A",
       "mod_conflict", "NeoForge FML: loader/src/main/resources/lang/en_us.json (fml.modloading.failedtoloadmod)"},
      {"\t- Create (create) encountered an error while dispatching the net.neoforged.fml.event.lifecycle.FMLCommonSetupEvent "
       "event",
       "mod_conflict", "NeoForge FML: loader/src/main/resources/lang/en_us.json (fml.modloading.errorduringevent)"},
      {"---- Minecraft Crash Report ----\n"
       "Description: Mod loading failures have occurred; consult the issue messages for more details",
       "mod_conflict", "NeoForge: src/main/java/net/neoforged/neoforge/logging/CrashReportExtender.java (21.x)"},
      {"Description: Mod loading error has occurred\n\njava.lang.Exception: Mod Loading has failed", "mod_conflict",
       "NeoForge 20.x: src/main/java/net/neoforged/neoforge/logging/CrashReportExtender.java (Forge 1.17 on)"},
      {"\tFailure message: Mod roughlyenoughitems requires architectury 9.1.12 or above\n"
       "\t\tCurrently, architectury is not installed",
       "mod_conflict", "NeoForge 20.x: src/main/java/net/neoforged/neoforge/logging/CrashReportExtender.java"},
      {"\tFailure message: Just Enough Items (jei) encountered an error during the common_setup event phase", "mod_conflict",
       "Forge 1.13-1.16 FML: fml.modloading.errorduringevent"},
      {"[12:00:01] [Server thread/ERROR] [FML]: The mod ic2 does not wish to run in Minecraft version Minecraft 1.12.2. You "
       "will have to remove it to play.",
       "mod_conflict", "Forge 1.12: src/main/java/net/minecraftforge/fml/common/Loader.java"},
      {"[12:00:01] [Server thread/ERROR] [FML]: The mod jeresources (Just Enough Resources) requires mods [jei] to be "
       "available",
       "mod_conflict", "Forge 1.12: src/main/java/net/minecraftforge/fml/common/Loader.java"},
      {"[12:00:01] [Server thread/ERROR] [FML]: The mod jeresources (Just Enough Resources) requires mod versions "
       "[jei@[4.14.3.242,)] to be available",
       "mod_conflict", "Forge 1.12: src/main/java/net/minecraftforge/fml/common/Loader.java"},
      {"[12:00:01] [Server thread/ERROR] [FML]: Found a duplicate mod jei at [mods/jei-a.jar, mods/jei-b.jar]", "mod_conflict",
       "Forge 1.12: src/main/java/net/minecraftforge/fml/common/Loader.java"},
      {"[12:00:01] [Server thread/ERROR] [FML]: A dependency cycle was detected in the input mod set so an ordering cannot be "
       "determined",
       "mod_conflict", "Forge 1.12: src/main/java/net/minecraftforge/fml/common/Loader.java"},
      // Fabric's resolver: its closing line and the solver's reasons
      {"net.fabricmc.loader.impl.FormattedException: Some of your mods are incompatible with the game or each other!",
       "mod_conflict", "Fabric Loader: src/main/java/net/fabricmc/loader/impl/discovery/ModResolver.java"},
      {"Unmet dependency listing:", "mod_conflict", "Fabric Loader 0.14: src/main/resources/net/fabricmc/loader/Messages.properties"},
      {"\t - Mod 'Sodium Extra' (sodium-extra) 0.5.1 requires version 0.5.0 or later of mod 'Sodium' (sodium), but only the "
       "wrong version is present: 0.4.10!",
       "mod_conflict", "Fabric Loader: src/main/resources/net/fabricmc/loader/Messages.properties (resolution.depends.invalid)"},
      {"\t - Mod 'Anchor Optimizer' (anchoropt) 1.0.6 requires version 1.21 of 'Minecraft' (minecraft), but only the wrong "
       "version is present: 1.20.1!",
       "mod_conflict", "Fabric Loader: src/main/resources/net/fabricmc/loader/Messages.properties (resolution.depends.invalid)"},
      {"\t - Mod 'Iris' (iris) 1.7.0 is incompatible with any version of mod 'OptiFabric' (optifabric), but a matching version "
       "is present: 1.14.3!",
       "mod_conflict", "Fabric Loader: src/main/resources/net/fabricmc/loader/Messages.properties (resolution.breaks.invalid)"},
      {"\t - Mod 'Mod Menu' (modmenu) 7.2.2 requires any version of mod 'Roughly Enough Items' (rei), which is disabled for "
       "this environment (client/server only)!",
       "mod_conflict",
       "Fabric Loader: src/main/resources/net/fabricmc/loader/Messages.properties (resolution.depends.envDisabled)"},
      {"net.fabricmc.loader.impl.discovery.ModResolutionException: Mods share ID with builtin mod java: [java 17]",
       "mod_conflict", "Fabric Loader: src/main/java/net/fabricmc/loader/impl/discovery/ModResolver.java"},
      // Quilt's resolver
      {"[12:00:01] [main/ERROR]: Sodium requires any version of Indium, which is missing!", "mod_conflict",
       "Quilt Loader: src/main/resources/lang/quilt_loader.properties (error.dep.missing.title)"},
      {"[12:00:01] [main/ERROR]: Sodium requires at least version 1.3 or any newer version of Indium, but only a different "
       "version is present: 1.2",
       "mod_conflict", "Quilt Loader: src/main/resources/lang/quilt_loader.properties (error.dep.single_mismatch.title)"},
      {"[12:00:01] [main/ERROR]: Duplicate mod: sodium", "mod_conflict",
       "Quilt Loader: src/main/resources/lang/quilt_loader.properties (error.duplicate_mandatory)"},
      // a main thread stalled past a watchdog's limit
      {"[12:05:00 ERROR]: ------------------------------\n"
       "[12:05:00 ERROR]: The server has stopped responding! This is (probably) not a Paper bug.",
       "performance", "Paper: paper-server/src/main/java/org/spigotmc/WatchdogThread.java (Spigot's class)"},
      {"[12:05:00] [Server Watchdog/ERROR]: A single server tick took 60.00 seconds (should be max 0.05)\n"
       "[12:05:00] [Server Watchdog/ERROR]: Considering it to be crashed, server will forcibly shutdown.",
       "performance", "vanilla: net/minecraft/server/dedicated/ServerWatchdog (as Paper's sources carry it)"},
      {"---- Minecraft Crash Report ----\nDescription: Watching Server\n\njava.lang.Error: Watchdog (Watching Server)",
       "performance", "Paper: paper-server/patches/sources/net/minecraft/server/dedicated/ServerWatchdog.java.patch"},
      {"java.lang.Error: ServerHangWatchdog detected that a single server tick took 60.00 seconds (should be max 0.05)",
       "performance", "vanilla: net/minecraft/server/dedicated/ServerWatchdog (older generations)"},
  };
  for (const Case& c : cases) {
    // An exact list of one id is expected, so a pattern that is widened for one family and then
    // also matches another family's text shows up here as an extra finding.
    EXPECT_EQ(ids(analyze_log_text(c.log)), std::vector<std::string>{c.rule + "-0"}) << c.source << "\n" << c.log;
  }
}

// A loader's requirement on Java in each wording its releases have printed, read by the id of the
// builtin mod `java` whatever the JVM's display name, with the loader's report around it: the Java
// finding alone, whose solution is the Java rule's (the page offers "Java 다시 감지", detect_java,
// for it), never the mod finding's "다시 설치하세요".
TEST(LogDiagnosis, ReadsALoadersRequirementOnJavaByTheDependencysId) {
  struct Case {
    std::string log;
    std::string source;
  };
  // The reports come with their surroundings on purpose. A header such as "Incompatible mods
  // found!" gives mod_conflict when it stands alone, as
  // NamesTheProblemInEachServerFamilysOwnWording shows, but here the sole requirement beneath it
  // is the one on java, so the header must not add a mod finding. The suggestion lines ("Replace
  // ... with version 21 or later", "You must install ...") and the stack frames must not add one
  // either. The display name of the JVM changes from row to row, while the id `java` stays.
  const std::vector<Case> cases = {
      {"[12:00:00] [main/ERROR]: Incompatible mods found!\n"
       "net.fabricmc.loader.impl.FormattedException: Some of your mods are incompatible with the game or each other!\n"
       "A potential solution has been determined, this may resolve your problem:\n"
       "\t - Replace 'Eclipse OpenJ9 VM' (java) 17 with version 21 or later.\nMore details:\n"
       "\t - Mod 'Minecraft' (minecraft) 1.20.5 requires version 21 or later of 'Eclipse OpenJ9 VM' (java), but only the "
       "wrong version is present: 17!\n"
       "\tat net.fabricmc.loader.impl.FormattedException.ofLocalized(FormattedException.java:51) ~[fabric-loader-0.15.11.jar:?]\n",
       "Fabric Loader 0.15 on: Messages.properties (resolution.depends.invalid), the builtin mod named by the JVM"},
      {"[12:00:00] [main/ERROR]: Incompatible mod set!\n"
       "net.fabricmc.loader.impl.FormattedException: Mod resolution encountered an incompatible mod set!\n"
       "A potential solution has been determined:\n"
       "\t - Replace 'Java HotSpot(TM) 64-Bit Server VM' (java) 16 with version 17 or later.\nUnmet dependency listing:\n"
       "\t - Mod 'Minecraft' (minecraft) 1.18.2 requires version 17 or later of 'Java HotSpot(TM) 64-Bit Server VM' (java), "
       "but only the wrong version is present: 16!",
       "Fabric Loader 0.12-0.14: discovery/ResultAnalyzer.java, getName without \"mod\" for a builtin mod"},
      {"net.fabricmc.loader.discovery.ModResolutionException: Errors were found!\n"
       " - Mod 'Fabric API' (fabric) requires version 16 or later of mod 'Eclipse OpenJ9 VM' (java), but a non-matching "
       "version is present: 11!\n"
       "\t - You must install version 16 or later of 'Eclipse OpenJ9 VM' (java).\n"
       "\tat net.fabricmc.loader.discovery.ModResolver.findCompatibleSet(ModResolver.java:312) ~[fabric-loader-0.11.7.jar:?]\n",
       "Fabric Loader 0.11: discovery/ModResolver.java (addErrorToList, appendUnsatisfiedDependencyError)"},
      {"net.fabricmc.loader.discovery.ModResolutionException: Could not find required mod: sodium requires {java @ [>=16]}\n"
       "\tat net.fabricmc.loader.discovery.ModResolver.findCompatibleSet(ModResolver.java:163) ~[fabric-loader-0.10.8.jar:?]\n",
       "Fabric Loader 0.10 and before: discovery/ModResolver.java, metadata/ModDependencyImpl.java (toString)"},
      {"net.fabricmc.loader.discovery.ModResolutionException: Errors were found!\n"
       " - Mod sodium depends on mod {java @ [>=16 || 16-alpha.1]}, but a different version is present: 11!",
       "Fabric Loader 0.10 and before: discovery/ModResolver.java (addErrorToList, a hard error)"},
      {"[12:00:01] [main/ERROR]: Sodium requires at least version 17 or any newer version of java, but only a different "
       "version is present: 11",
       "Quilt Loader: lang/quilt_loader.properties (error.dep.direct.greater_equal.title, error.dep.single_mismatch.title)"},
      {"[12:00:01] [main/ERROR]: 2 mods requires any version between 17 (inclusive) and 22 (exclusive) of java, but only a "
       "different version is present: 11",
       "Quilt Loader: plugin/SolverErrorHelper.java (DependencyError, a dependency shared by several mods)"},
      {"[12:00:01] [main/ERROR] [net.minecraftforge.fml.loading.ModSorter/LOADING]: Missing or unsupported mandatory "
       "dependencies:\n"
       "\tMod ID: 'java', Requested by: 'examplemod', Expected range: '[17,)', Actual version: '[MISSING]'",
       "Forge FML: fmlloader/src/main/java/net/minecraftforge/fml/loading/ModSorter.java (formatDependencyError)"},
      {"net.neoforged.fml.ModLoadingException: Loading errors encountered:\n"
       "\t- Mod examplemod requires java 21 or above\n\t  Currently, java is not installed",
       "NeoForge FML: loader/src/main/resources/lang/en_us.json (fml.modloading.missingdependency)"},
      {"---- Minecraft Crash Report ----\nDescription: Mod loading error has occurred\n\n"
       "java.lang.Exception: Mod Loading has failed\n"
       "\tFailure message: Mod examplemod requires java 17 or above\n\t\tCurrently, java is not installed",
       "Forge 1.17-1.20: the crash report's failure message (fml.modloading.missingdependency)"},
  };
  // The expected solution is read from the rule table and not repeated as a literal, so rewording
  // the rule's text leaves this test intact. What is checked is that the finding carries the Java
  // rule's solution, whatever it says at the moment.
  const auto& rules = diagnostics::diagnostic_rules();
  const auto java = std::ranges::find(rules, "java_version", &diagnostics::DiagnosticRule::id);
  for (const Case& c : cases) {
    const auto findings = analyze_log_text(c.log);
    // An ASSERT and not an EXPECT, because the next line reads findings[0]. It also proves that no
    // mod finding stands beside the Java one, since the list must have exactly one element.
    ASSERT_EQ(ids(findings), std::vector<std::string>{"java_version-0"}) << c.source << "\n" << c.log;
    EXPECT_EQ(findings[0].solution, java->solution) << c.source;
  }
}

// Beside another mod's own requirement the report is the mod finding's as well, with that mod's line
// and the report's headers but never the line of the requirement on Java; a mod whose id only begins
// with "java" is a mod.
TEST(LogDiagnosis, AJavaRequirementBesideAModsOwnGivesBothFindings) {
  struct Case {
    std::string log;
    // The expected findings in order, each an id with its exact related lines, in the form that
    // kept_by returns.
    std::vector<std::pair<std::string, std::vector<std::string>>> findings;
  };
  // These lines are named constants because each serves twice, as a part of the log and as an
  // expected related line. The leading tab belongs to the line and has to survive into the
  // finding.
  const std::string fabric_java =
      "\t - Mod 'Minecraft' (minecraft) 1.20.5 requires version 21 or later of 'OpenJDK 64-Bit Server VM' (java), but only "
      "the wrong version is present: 17!";
  const std::string fabric_api =
      "\t - Mod 'Sodium Extra' (sodium-extra) 0.5.1 requires version 0.92.0 or later of mod 'Fabric API' (fabric-api), "
      "which is missing!";
  // A header line of a loader's report. It matches the mod rule, but it is evidence only if one of
  // the entries below it is about a mod and not about java.
  const std::string fml_header =
      "[12:00:01] [main/ERROR] [net.minecraftforge.fml.loading.ModSorter/LOADING]: Missing or unsupported mandatory "
      "dependencies:";
  const std::string fml_java = "\tMod ID: 'java', Requested by: 'examplemod', Expected range: '[17,)', Actual version: '[MISSING]'";
  const std::string fml_architectury =
      "\tMod ID: 'architectury', Requested by: 'roughlyenoughitems', Expected range: '[9.1.12,)', Actual version: '[MISSING]'";
  // Here both the display name "Java Utilities" and the id "javautils" begin like the builtin
  // mod's. The rule has to read the whole id between the parentheses, or this missing mod would be
  // reported as a wrong Java version.
  const std::string javautils =
      "\t - Mod 'Sodium Extra' (sodium-extra) 0.5.1 requires any version of mod 'Java Utilities' (javautils), which is missing!";
  // In the second row the log is header, java entry, architectury entry. The Java finding gets the
  // java entry alone; the mod finding gets the header and the architectury entry, because a mod's
  // own line makes the header count again. The line "More details:" in the first row matches
  // nothing and is shown nowhere. The last two rows hold no requirement on java, so the mod
  // finding has number 0.
  const std::vector<Case> cases = {
      {"[12:00:00] [main/ERROR]: Incompatible mods found!\n"
       "net.fabricmc.loader.impl.FormattedException: Some of your mods are incompatible with the game or each other!\n"
       "More details:\n" + fabric_java + "\n" + fabric_api + "\n",
       {{"java_version-0", {fabric_java}},
        {"mod_conflict-1",
         {"[12:00:00] [main/ERROR]: Incompatible mods found!",
          "net.fabricmc.loader.impl.FormattedException: Some of your mods are incompatible with the game or each other!",
          fabric_api}}}},
      {fml_header + "\n" + fml_java + "\n" + fml_architectury + "\n",
       {{"java_version-0", {fml_java}}, {"mod_conflict-1", {fml_header, fml_architectury}}}},
      {javautils + "\n", {{"mod_conflict-0", {javautils}}}},
      {"\t- Mod create requires javalib 1.0 or above\n", {{"mod_conflict-0", {"\t- Mod create requires javalib 1.0 or above"}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(kept_by(analyze_log_text(c.log)), c.findings) << c.log;
}

// A plugin or mod that failed while the server ran, or that the loaders name, each in its family's
// line form with the trace it was read from: the rules that fire, the lines the first finding
// shows (none given: not compared) and the source of the wording.
TEST(LogDiagnosis, NamesThePluginOrModFromTheLoadersTextsAndTheTrace) {
  struct Case {
    std::string log;
    std::vector<std::string> ids;
    // The related lines of the first finding. An empty list means that the row checks the ids
    // alone.
    std::vector<std::string> lines;
    std::string source;
  };
  // Frames of the server, its API and its event machinery, as they follow a plugin's frame in a
  // real trace. None of them may be taken for the code at fault, even though several come from
  // jars and packages that have nothing to do with net.minecraft.
  const std::string paper_frames =
      "\tat com.destroystokyo.paper.event.executor.asm.generated.GeneratedEventExecutor12.execute(Unknown Source) ~[?:?]\n"
      "\tat org.bukkit.plugin.EventExecutor$2.execute(EventExecutor.java:77) ~[paper-api-1.20.4-R0.1-SNAPSHOT.jar:?]\n"
      "\tat co.aikar.timings.TimedEventExecutor.execute(TimedEventExecutor.java:81) ~[paper-api-1.20.4-R0.1-SNAPSHOT.jar:?]\n"
      "\tat org.bukkit.plugin.RegisteredListener.callEvent(RegisteredListener.java:70) ~[paper-api-1.20.4-R0.1-SNAPSHOT.jar:?]\n"
      "\tat io.papermc.paper.plugin.manager.PaperEventManager.callEvent(PaperEventManager.java:54) ~[paper-1.20.4.jar:?]\n";
  // The first frame that belongs to the plugin. It is expected among the related lines because it
  // names the class and the jar where the failure happened, which the headline alone does not.
  const std::string join_frame = "\tat com.example.shop.JoinListener.onJoin(JoinListener.java:20) ~[Shop-1.0.jar:?]";
  const std::string task_frame = "\tat com.example.shop.SaveTask.run(SaveTask.java:14) ~[Shop-1.0.jar:?]";
  // A log's related lines are the headline and the frame that names the plugin or mod, not the
  // exception between them, unless that line matches a rule itself. Linkage errors have no
  // sentence that a rule could match, so the trace decides: with Bukkit's scheduler beneath the
  // frame it is a plugin's, with Fabric's or Forge's code it is a mod's. Rows 0 and 11 are used
  // again by index further down, so a row inserted before them changes what that later check
  // tests.
  const std::vector<Case> cases = {
      // Paper logs the handler's own exception; CraftBukkit the EventException and its cause.
      {"[12:00:01 ERROR]: Could not pass event PlayerJoinEvent to Shop v1.0\n"
       "java.lang.NullPointerException: Cannot invoke \"String.length()\" because \"name\" is null\n" +
           join_frame + "\n" + paper_frames,
       {"plugin_error-0"},
       {"[12:00:01 ERROR]: Could not pass event PlayerJoinEvent to Shop v1.0", join_frame},
       "Paper: paper-server/src/main/java/io/papermc/paper/plugin/manager/PaperEventManager.java"},
      {"[12:00:01] [Server thread/ERROR]: Could not pass event PlayerJoinEvent to Shop v1.0\n"
       "org.bukkit.event.EventException: null\n"
       "\tat org.bukkit.plugin.java.JavaPluginLoader$1.execute(JavaPluginLoader.java:306) ~[spigot-api-1.16.5.jar:?]\n"
       "\tat org.bukkit.plugin.SimplePluginManager.fireEvent(SimplePluginManager.java:589) ~[spigot-api-1.16.5.jar:?]\n"
       "Caused by: java.lang.NoSuchMethodError: 'void org.bukkit.entity.Player.sendTitle(java.lang.String, java.lang.String)'\n" +
           join_frame + "\n\t... 12 more\n",
       {"plugin_error-0"},
       {"[12:00:01] [Server thread/ERROR]: Could not pass event PlayerJoinEvent to Shop v1.0", join_frame},
       "Bukkit: src/main/java/org/bukkit/plugin/SimplePluginManager.java"},
      {"[12:00:01 WARN]: Task #1234 for Shop v1.0 generated an exception\njava.lang.IllegalStateException: closed\n" +
           task_frame + "\n\tat org.bukkit.craftbukkit.scheduler.CraftTask.run(CraftTask.java:101) ~[paper-1.20.4.jar:?]\n",
       {"plugin_error-0"},
       {"[12:00:01 WARN]: Task #1234 for Shop v1.0 generated an exception", task_frame},
       "Paper: paper-server/src/main/java/org/bukkit/craftbukkit/scheduler/CraftScheduler.java"},
      {"[12:00:01 WARN]: Plugin Shop v1.0 generated an exception while executing task 1234\n"
       "java.lang.IllegalStateException: closed\n" +
           task_frame + "\n\tat org.bukkit.craftbukkit.scheduler.CraftAsyncTask.run(CraftAsyncTask.java:57) ~[?:?]\n",
       {"plugin_error-0"},
       {"[12:00:01 WARN]: Plugin Shop v1.0 generated an exception while executing task 1234", task_frame},
       "Paper: paper-server/src/main/java/org/bukkit/craftbukkit/scheduler/CraftAsyncTask.java (CraftBukkit's)"},
      {"[12:00:01 ERROR]: Command exception: /shop buy\n"
       "org.bukkit.command.CommandException: Unhandled exception executing command 'shop' in plugin Shop v1.0\n"
       "\tat org.bukkit.command.PluginCommand.execute(PluginCommand.java:47) ~[paper-api-1.20.4-R0.1-SNAPSHOT.jar:?]\n"
       "Caused by: java.lang.ArrayIndexOutOfBoundsException: Index 1 out of bounds for length 1\n"
       "\tat com.example.shop.ShopCommand.onCommand(ShopCommand.java:31) ~[Shop-1.0.jar:?]\n",
       {"plugin_error-0"},
       {"org.bukkit.command.CommandException: Unhandled exception executing command 'shop' in plugin Shop v1.0"},
       "Bukkit: src/main/java/org/bukkit/command/PluginCommand.java"},
      {"[12:00:01 WARN]: Unhandled exception during tab completion for command '/shop buy ' in plugin Shop v1.0", {"plugin_error-0"},
       {}, "Bukkit: src/main/java/org/bukkit/command/PluginCommand.java"},
      {"org.bukkit.command.CommandException: Cannot execute command 'shop' in plugin Shop v1.0 - plugin is disabled.",
       {"plugin_error-0"}, {}, "Bukkit API: src/main/java/org/bukkit/command/PluginCommand.java (as MohistMC/Youer carries it)"},
      {"[12:00:01 ERROR]: Error occurred while disabling Shop v1.0", {"plugin_error-0"}, {},
       "Paper: paper-server/src/main/java/io/papermc/paper/plugin/manager/PaperPluginInstanceManager.java"},
      {"[12:00:01 ERROR]: Error occurred (in the plugin loader) while enabling Shop v1.0 (Is it up to date?)",
       {"plugin_error-0"}, {}, "Paper: paper-server/src/main/java/io/papermc/paper/plugin/manager/PaperPluginInstanceManager.java"},
      // the proxies' event managers
      {"[12:00:01 ERROR]: Couldn't pass PlayerChatEvent to chatguard\n"
       "java.lang.NoSuchMethodError: 'net.kyori.adventure.text.Component com.velocitypowered.api.event.player.PlayerChatEvent."
       "message()'\n"
       "\tat com.example.chatguard.ChatListener.onChat(ChatListener.java:40) ~[?:?]\n"
       "\tat com.velocitypowered.proxy.event.UntargetedEventHandler$VoidHandler.lambda$buildHandler$0(UntargetedEventHandler."
       "java:56) ~[velocity.jar:3.3.0]\n",
       {"plugin_error-0"},
       {"[12:00:01 ERROR]: Couldn't pass PlayerChatEvent to chatguard",
        "\tat com.example.chatguard.ChatListener.onChat(ChatListener.java:40) ~[?:?]"},
       "Velocity: proxy/src/main/java/com/velocitypowered/proxy/event/VelocityEventManager.java"},
      {"12:00:01 [WARNING] Error dispatching event ChatEvent(super=TargetedEvent(sender=Steve, receiver=lobby), "
       "cancelled=false, message=hi) to listener com.example.chatguard.ChatListener@1b2c3d4e\n"
       "java.lang.IllegalArgumentException: bad\n"
       "\tat com.example.chatguard.ChatListener.onChat(ChatListener.java:40)\n"
       "\tat net.md_5.bungee.event.EventHandlerMethod.invoke(EventHandlerMethod.java:19)\n",
       {"plugin_error-0"}, {}, "BungeeCord: event/src/main/java/net/md_5/bungee/event/EventBus.java"},
      // A linkage error with no sentence: the culprit frame's package, and whose code called it.
      {"[12:00:01 ERROR]: Encountered an unexpected exception\n"
       "java.lang.NoClassDefFoundError: com/example/lib/Util\n" +
           task_frame + "\n\tat org.bukkit.craftbukkit.scheduler.CraftTask.run(CraftTask.java:101) ~[paper-1.20.4.jar:?]\n"
           "\tat net.minecraft.server.MinecraftServer.tickChildren(MinecraftServer.java:1540) ~[paper-1.20.4.jar:?]\n",
       {"plugin_error-0"}, {"[12:00:01 ERROR]: Encountered an unexpected exception", task_frame},
       "OpenJDK: java.lang.NoClassDefFoundError"},
      {"[12:00:01] [Server thread/ERROR]: Encountered an unexpected exception\n"
       "java.lang.NoSuchMethodError: 'void net.minecraft.class_3222.method_7353(net.minecraft.class_2561, boolean)'\n"
       "\tat com.example.homes.HomeCommand.run(HomeCommand.java:33) ~[homes-1.0.jar:?]\n"
       "\tat net.minecraft.server.MinecraftServer.method_3748(MinecraftServer.java:900) ~[server-intermediary.jar:?]\n"
       "\tat net.fabricmc.loader.impl.launch.knot.KnotServer.main(KnotServer.java:23) ~[fabric-loader-0.15.11.jar:?]\n",
       {"mod_conflict-0"},
       {"[12:00:01] [Server thread/ERROR]: Encountered an unexpected exception",
        "\tat com.example.homes.HomeCommand.run(HomeCommand.java:33) ~[homes-1.0.jar:?]"},
       "OpenJDK: java.lang.NoSuchMethodError"},
      {"---- Minecraft Crash Report ----\nDescription: Ticking entity\n\n"
       "net.minecraft.ReportedException: Ticking entity\n"
       "\tat net.minecraft.server.MinecraftServer.m_5703_(MinecraftServer.java:892) ~[server-1.20.1-srg.jar:?]\n"
       "Caused by: java.lang.AbstractMethodError: Receiver class com.example.pets.PetEntity does not define or inherit an "
       "implementation of the resolved method 'abstract void m_8099_()'\n"
       "\tat net.minecraft.world.entity.Mob.<init>(Mob.java:120) ~[server-1.20.1-srg.jar:?]\n"
       "\tat com.example.pets.PetEntity.<init>(PetEntity.java:22) ~[pets-2.0.jar:?]\n"
       "\tat net.minecraftforge.registries.DeferredRegister.lambda$register$0(DeferredRegister.java:90) ~[forge.jar:?]\n",
       {"mod_conflict-0"},
       {"net.minecraft.ReportedException: Ticking entity", "\tat com.example.pets.PetEntity.<init>(PetEntity.java:22) ~[pets-2.0.jar:?]"},
       "OpenJDK: java.lang.AbstractMethodError"},
      // The missing class named by the message, no frame of the plugin's: its loading line and the cause.
      {"[12:00:01 ERROR]: Could not load 'plugins/Shop.jar' in folder 'plugins'\n"
       "org.bukkit.plugin.InvalidPluginException: Cannot find main class `com.example.shop.Shop'\n"
       "\tat org.bukkit.plugin.java.PluginClassLoader.<init>(PluginClassLoader.java:69) ~[paper-api.jar:?]\n"
       "Caused by: java.lang.ClassNotFoundException: com.example.shop.Shop\n"
       "\tat java.base/java.net.URLClassLoader.findClass(URLClassLoader.java:445) ~[?:?]\n",
       {"plugin_error-0"},
       {"[12:00:01 ERROR]: Could not load 'plugins/Shop.jar' in folder 'plugins'",
        "Caused by: java.lang.ClassNotFoundException: com.example.shop.Shop",
        "org.bukkit.plugin.InvalidPluginException: Cannot find main class `com.example.shop.Shop'"},
       "OpenJDK: java.lang.ClassNotFoundException"},
      // a mixin's handler that threw, and a mixin configuration that failed
      {"[12:00:01] [Server thread/ERROR]: Encountered an unexpected exception\n"
       "java.lang.NullPointerException: Cannot read field \"x\" because \"pos\" is null\n"
       "\tat net.minecraft.server.level.ServerLevel.handler$zbd000$lithium$onTick(ServerLevel.java:5012) ~[?:?]\n"
       "\tat net.minecraft.server.level.ServerLevel.tick(ServerLevel.java:345) ~[?:?]\n",
       {"mod_conflict-0"},
       {"[12:00:01] [Server thread/ERROR]: Encountered an unexpected exception",
        "\tat net.minecraft.server.level.ServerLevel.handler$zbd000$lithium$onTick(ServerLevel.java:5012) ~[?:?]"},
       "Mixin: the handler$ method it merges into its target"},
      {"[12:00:01] [main/ERROR]: Unable to launch\n"
       "java.lang.RuntimeException: java.lang.reflect.InvocationTargetException\n"
       "\tat net.fabricmc.loader.impl.launch.knot.Knot.launch(Knot.java:83) ~[?:?]\n"
       "Caused by: org.spongepowered.asm.mixin.injection.throwables.InjectionError: Critical injection failure: @Inject "
       "annotation on onTick could not find any targets matching 'tick' in net.minecraft.class_3218. [PREINJECT Applicator "
       "Phase -> lithium.mixins.json:world.ServerWorldMixin -> Prepare Injections]\n"
       "\tat org.spongepowered.asm.mixin.injection.struct.InjectionInfo.validateTargets(InjectionInfo.java:656) ~[?:?]\n",
       {"mod_conflict-0"},
       {"[12:00:01] [main/ERROR]: Unable to launch",
        "Caused by: org.spongepowered.asm.mixin.injection.throwables.InjectionError: Critical injection failure: @Inject "
        "annotation on onTick could not find any targets matching 'tick' in net.minecraft.class_3218. [PREINJECT Applicator "
        "Phase -> lithium.mixins.json:world.ServerWorldMixin -> Prepare Injections]"},
       "Mixin: org.spongepowered.asm.mixin.injection.throwables.InjectionError"},
      // Fabric Loader 0.11 to 0.13, and 0.12 on and 0.15 on for a failed entrypoint
      {"net.fabricmc.loader.discovery.ModResolutionException: Could not find required mod: sodium-extra requires {sodium @ "
       "[>=0.5.0]}",
       {"mod_conflict-0"}, {}, "Fabric Loader 0.11: src/main/java/net/fabricmc/loader/discovery/ModResolver.java"},
      {"net.fabricmc.loader.discovery.ModResolutionException: Found conflicting mods: iris conflicts with {optifabric @ [*]}",
       {"mod_conflict-0"}, {}, "Fabric Loader 0.11: src/main/java/net/fabricmc/loader/discovery/ModResolver.java"},
      {"net.fabricmc.loader.discovery.ModResolutionException: Could not resolve mod collection including mandatory mod "
       "'create'",
       {"mod_conflict-0"}, {}, "Fabric Loader 0.11: src/main/java/net/fabricmc/loader/discovery/ModResolver.java"},
      {"\t - Mod 'Iris' (iris) requires version 0.5.0 or later of mod 'Sodium' (sodium), but a non-matching version is present: "
       "0.4.10!",
       {"mod_conflict-0"}, {}, "Fabric Loader 0.11: src/main/java/net/fabricmc/loader/discovery/ModResolver.java"},
      {"net.fabricmc.loader.discovery.ModResolutionException: Duplicate versions for mod ID 'sodium': mods/a.jar, mods/b.jar",
       {"mod_conflict-0"}, {}, "Fabric Loader 0.11: src/main/java/net/fabricmc/loader/discovery/ModCandidateSet.java"},
      {"java.lang.RuntimeException: Could not execute entrypoint stage 'main' due to errors, provided by 'homes'!",
       {"mod_conflict-0"}, {}, "Fabric Loader 0.12: src/main/java/net/fabricmc/loader/impl/entrypoint/EntrypointUtils.java"},
      {"net.fabricmc.loader.api.EntrypointException: Could not execute entrypoint stage 'main' due to errors, provided by "
       "'homes' at 'com.example.homes.Homes'!",
       {"mod_conflict-0"}, {}, "Fabric Loader 0.15: src/main/java/net/fabricmc/loader/impl/FabricLoaderImpl.java"},
      {"org.quiltmc.loader.impl.discovery.ModResolutionException: Duplicate mandatory mods found for 'sodium'",
       {"mod_conflict-0"}, {}, "Quilt Loader: src/main/java/org/quiltmc/loader/impl/discovery/ModCandidateSet.java"},
      // a client's mod on a dedicated server
      {"java.lang.RuntimeException: Attempted to load class net/minecraft/client/Minecraft for invalid dist DEDICATED_SERVER",
       {"mod_conflict-0"}, {}, "Forge FML: fmlloader/src/main/java/net/minecraftforge/fml/loading/RuntimeDistCleaner.java"},
      {"java.lang.RuntimeException: Attempted to load class bibliocraft/ClientProxy for invalid side SERVER", {"mod_conflict-0"},
       {}, "Forge 1.12: src/main/java/net/minecraftforge/fml/common/asm/transformers/SideTransformer.java"},
      {"java.lang.RuntimeException: Cannot load class net.minecraft.class_310 in environment type SERVER", {"mod_conflict-0"},
       {}, "Fabric Loader: src/main/java/net/fabricmc/loader/impl/transformer/FabricTransformer.java"},
      {"java.lang.IllegalStateException: Cannot load package net.minecraft.client in environment type SERVER",
       {"mod_conflict-0"}, {}, "Fabric Loader: src/main/java/net/fabricmc/loader/impl/launch/knot/KnotClassDelegate.java"},
      // FML of each generation
      {"[12:00:01] [modloading-worker-0/ERROR] [net.minecraftforge.fml.javafmlmod.FMLModContainer/LOADING]: Failed to "
       "create mod instance. ModID: pets, class com.example.pets.PetsMod",
       {"mod_conflict-0"}, {}, "NeoForge FML: loader/src/main/java/net/neoforged/fml/javafmlmod/FMLModContainer.java"},
      {"[12:00:01] [Server thread/ERROR] [FML]: Caught exception from Pets (pets)", {"mod_conflict-0"}, {},
       "Forge 1.12: src/main/java/net/minecraftforge/fml/common/LoadController.java"},
      {"[12:00:01] [Server thread/FATAL] [FML]: Fatal errors were detected during the transition from PREINITIALIZATION to "
       "INITIALIZATION. Loading cannot continue",
       {"mod_conflict-0"}, {}, "Forge 1.7.10: src/main/java/cpw/mods/fml/common/LoadController.java"},
      {"[12:00:01] [Server thread/FATAL] [FML]: A fatal error occurred during the state transition from PREINITIALIZATION to "
       "INITIALIZATION",
       {"mod_conflict-0"}, {}, "Forge 1.12: src/main/java/net/minecraftforge/fml/common/LoadController.java"},
      {"net.minecraftforge.fml.common.DuplicateModsFoundException: null", {"mod_conflict-0"}, {},
       "Forge 1.12: src/main/java/net/minecraftforge/fml/common/DuplicateModsFoundException.java"},
      {"[12:00:01] [Server thread/ERROR] [FML]: This world was saved with mod journeymap which appears to be missing, things "
       "may not work well",
       {"mod_conflict-0"}, {}, "Forge 1.12: FML's FMLContainer (1.13 on: FMLWorldPersistenceHook)"},
      {"[12:00:01] [Server thread/WARN] [minecraft/MinecraftServer]: Missing data pack mod:pets", {"mod_conflict-0"}, {},
       "vanilla's \"Missing data pack\", Forge: src/main/java/net/minecraftforge/resource/ResourcePackLoader.java (\"mod:\")"},
      // the out-of-memory family
      {"[12:00:01] [Netty Epoll Server IO #1/WARN]: An exceptionCaught() event was fired\n"
       "io.netty.util.internal.OutOfDirectMemoryError: failed to allocate 16777216 byte(s) of direct memory (used: "
       "1056964615, max: 1073741824)",
       {"out_of_memory-0"}, {}, "netty: common/src/main/java/io/netty/util/internal/PlatformDependent.java"},
      {"java.lang.OutOfMemoryError: Metaspace", {"out_of_memory-0"}, {}, "OpenJDK: java.lang.OutOfMemoryError"},
      // Paper's early watchdog once the server had started, and a log that begins inside a dump
      {"[12:00:05 INFO]: Done (4.567s)! For help, type \"help\"\n"
       "[12:30:10 ERROR]: --- DO NOT REPORT THIS TO PAPER - THIS IS NOT A BUG OR A CRASH  - 1.21.1-130-master@b48403b ---\n"
       "[12:30:10 ERROR]: The server has not responded for 10 seconds! Creating thread dump\n"
       "[12:30:10 ERROR]: Server thread dump (Look for plugins here before reporting to Paper!):\n",
       {"performance-0"}, {"[12:30:10 ERROR]: The server has not responded for 10 seconds! Creating thread dump"},
       "Paper: paper-server/src/main/java/org/spigotmc/WatchdogThread.java"},
      {"[12:30:10 ERROR]: Server thread dump (Look for plugins here before reporting to Paper!):\n"
       "[12:30:10 ERROR]: ------------------------------\n"
       "[12:30:10 ERROR]: Current Thread: Server thread\n",
       {"performance-0"},
       {"[12:30:10 ERROR]: Server thread dump (Look for plugins here before reporting to Paper!):",
        "[12:30:10 ERROR]: Current Thread: Server thread"},
       "Paper: paper-server/src/main/java/org/spigotmc/WatchdogThread.java"},
      // a bind failure of a core outside the catalogue (a plugin's: APluginsOwnListenerThatCannotBind)
      {"[12:00:01 ERROR]: Failed to bind to address 0.0.0.0:25565", {"port_conflict-0"}, {},
       "not found in the stored sources: a core outside the catalogue"},
  };
  for (const Case& c : cases) {
    auto findings = analyze_log_text(c.log);
    EXPECT_EQ(ids(findings), c.ids) << c.source << "\n" << c.log;
    // Two guards with different purposes: an empty `lines` means the row does not compare them,
    // and the check on findings keeps the index valid, since a failed EXPECT on the ids does not
    // end the loop body.
    if (!c.lines.empty() && !findings.empty()) {
      EXPECT_EQ(findings[0].relatedLines, c.lines) << c.source << "\n" << c.log;
    }
  }

  // A plugin failing while the server ran has texts of its own; the rule's stay for the rest.
  const std::string run_time = "플러그인 실행 중 오류입니다.";
  // The plugin rule's table entry speaks of a plugin that failed to load. For a failure at run
  // time the summary and the cause are replaced by these texts, while impact, solution and
  // severity stay the rule's.
  const std::string run_time_cause =
      "플러그인이 서버 실행 중에 예외를 냈습니다. 플러그인 버전과 서버 코어 호환성이 맞지 않을 수 있습니다.";
  // Row 0 is an event handler that threw and row 11 a linkage error without a sentence of its own;
  // both happen at run time. The third log is row 0 with a line about a failed enabling added, and
  // then the loading text wins, although the run-time failure stands first in the log.
  for (const auto& [log, summary] : std::vector<std::pair<std::string, std::string>>{
           {cases[0].log, run_time},
           {cases[11].log, run_time},
           {cases[0].log + "[12:00:01 ERROR]: Error occurred while enabling Shop v1.0 (Is it up to date?)\n",
            "플러그인 로딩 실패입니다."},
       }) {
    auto findings = analyze_log_text(log);
    ASSERT_EQ(ids(findings), std::vector<std::string>{"plugin_error-0"}) << log;
    EXPECT_EQ(findings[0].summary, summary) << log;
    // The cause has to change together with the summary. Checking the pair keeps a finding from
    // announcing a run-time error while explaining it as a failed load.
    EXPECT_EQ(findings[0].cause, summary == run_time ? run_time_cause : "플러그인 버전, 의존성, 서버 코어 호환성이 맞지 않습니다.");
    EXPECT_EQ(findings[0].impact, "해당 플러그인의 기능이 동작하지 않거나 서버 시작이 중단될 수 있습니다.");
    EXPECT_EQ(findings[0].solution, "플러그인 버전과 요구 의존성을 확인하고 plugins 폴더를 정리하세요.");
    EXPECT_EQ(findings[0].severity, "높음");
  }

  // What looks like them and is not: an installer's progress line, a version in a file's name, a
  // linkage error of the server's own classes, a trace too far from its line.
  for (const std::string& log : {
           // Each text holds a word that matters elsewhere in a harmless setting: "EULA" in a
           // progress line, a version with dots in a jar's name, an error's name as a file name,
           // and a linkage error whose frames belong to the server and the JDK alone, so that
           // there is no plugin or mod to blame.
           std::string("Accepting the EULA...\nDownloading server.jar"),
           std::string("[12:00:00] [main/INFO] [FML]: Found mod file Baubles-1.7.10-1.0.1.10.jar of type MOD"),
           std::string("[12:00:01] [main/INFO]: Loading NoClassDefFoundError.txt\n"),
           std::string("[12:00:01] [Server thread/WARN]: Encountered an unexpected exception\n"
                       "java.lang.NoClassDefFoundError: net/minecraft/world/level/Level\n"
                       "\tat net.minecraft.server.MinecraftServer.tickChildren(MinecraftServer.java:1540) ~[?:?]\n"
                       "\tat java.base/java.lang.Thread.run(Thread.java:840) ~[?:?]\n"),
       }) {
    auto findings = analyze_log_text(log);
    // Written as a loop so that both acceptable outcomes pass: no finding, or the general one
    // alone. The last text holds "WARN", a fallback word, and so may give "unknown", while a
    // finding of any rule's type is a failure.
    for (const auto& f : findings) EXPECT_EQ(f.type, "unknown") << log;
    // The version at the end of this file name has four dotted groups, just like an address. It is
    // joined to the name by a hyphen and followed by ".jar", so the masking must return the line
    // unchanged.
    if (log.find("Baubles") != std::string::npos) {
      EXPECT_EQ(mask_log_text(log), log);
    }
  }
}

// A plugin's own listener that cannot bind (a map's web server, a proxy plugin's UDP port), in each
// family's line form and in the JVM's own text in the system's language: the plugin's failure and
// a port conflict of its own, whose texts say that the plugin's port is taken; the server's own
// port keeps the rule's texts.
TEST(LogDiagnosis, APluginsOwnListenerThatCannotBind) {
  // Two pairs of texts exist for a taken port. If it is the plugin's own, the advice is to change
  // the plugin's settings; the rule's usual advice, to change server-port, would not help there.
  const std::string plugin_summary = "플러그인이 쓰려는 포트를 다른 프로그램이 사용 중입니다.";
  const std::string plugin_solution = "플러그인 설정에서 포트를 바꾸거나 그 포트를 쓰는 프로그램을 종료하세요.";
  const std::string busy_summary = "포트가 이미 사용 중입니다.";
  struct Case {
    std::string log;
    std::vector<std::string> ids;
    // The summary expected of the port finding, from which the expected solution is derived too.
    // It is empty in the row that gives no port finding.
    std::string port_summary;
    std::vector<std::string> plugin_lines;  // none given: not compared
    std::string source;
  };
  // A complete entry: the headline, the bind exception, two frames of the JDK and netty, the
  // plugin's own frame and a frame of Bukkit. It ends in a line feed, so a row can put other lines
  // in front of it. The plugin is known from its frame, since the headline has no logger prefix in
  // brackets.
  const std::string votifier =
      "[12:00:01 ERROR]: Error occurred while enabling Votifier v2.7.3 (Is it up to date?)\n"
      "java.net.BindException: Address already in use\n"
      "\tat java.base/sun.nio.ch.Net.bind0(Native Method) ~[?:?]\n"
      "\tat io.netty.channel.socket.nio.NioServerSocketChannel.doBind(NioServerSocketChannel.java:141) ~[netty.jar:?]\n"
      "\tat com.vexsoftware.votifier.NuVotifierBukkit.onEnable(NuVotifierBukkit.java:120) ~[Votifier.jar:?]\n"
      "\tat org.bukkit.plugin.java.JavaPlugin.setEnabled(JavaPlugin.java:281) ~[paper-api.jar:?]\n";
  // The reason comes from the operating system in its own language and is written as UTF-8
  // escapes, so no English wording is there to give the cause away. The plugin is known from the
  // logger name in the second pair of brackets. The text ends in a line feed because the row adds
  // a frame after it.
  const std::string geyser_velocity =
      "[12:00:03 ERROR] [geyser]: Unable to start Geyser on 0.0.0.0:19132\n"
      "io.netty.channel.unix.Errors$NativeIoException: bind(..) failed: \xE5\x9C\xB0\xE5\x9D\x80\xE5\xB7\xB2\xE5\x9C\xA8"
      "\xE4\xBD\xBF\xE7\x94\xA8\n";
  // In the first row the plugin finding shows the headline, then the plugin's frame, then the
  // exception, although the exception stands before the frame in the log. Lines that name the
  // plugin come first, and lines that merely match a pattern follow. The row with the server's own
  // failure in front gets the server's texts, since then it is the server's port that needs
  // attention. An address that the machine lacks gives no port finding when a plugin asked for it.
  const std::vector<Case> cases = {
      {votifier, {"port_conflict-0", "plugin_error-1"}, plugin_summary,
       {"[12:00:01 ERROR]: Error occurred while enabling Votifier v2.7.3 (Is it up to date?)",
        "\tat com.vexsoftware.votifier.NuVotifierBukkit.onEnable(NuVotifierBukkit.java:120) ~[Votifier.jar:?]",
        "java.net.BindException: Address already in use"},
       "Paper: paper-server/src/main/java/io/papermc/paper/plugin/manager/PaperPluginInstanceManager.java"},
      {"[12:00:02 ERROR]: [BlueMap] Failed to start the web server: Address already in use",
       {"port_conflict-0", "plugin_error-1"}, plugin_summary,
       {"[12:00:02 ERROR]: [BlueMap] Failed to start the web server: Address already in use"},
       "Paper: paper-server/src/main/resources/log4j2.xml (a plugin's logger prints its name)"},
      {"[12:00:05] [Server thread/WARN]: [dynmap] Failed to start WebServer on address 0.0.0.0:8123 : Address already in use",
       {"port_conflict-0", "plugin_error-1"}, plugin_summary, {}, "Spigot and vanilla's line form"},
      // a proxy plugin's UDP listener, the JVM's text in Chinese (glibc's strerror)
      {geyser_velocity + "\tat io.netty.channel.unix.Socket.bind(Socket.java:304) ~[velocity.jar:3.3.0]\n",
       {"port_conflict-0", "plugin_error-1"}, plugin_summary, {}, "Velocity's line form; OpenJDK: the system's strerror"},
      {"12:00:03 [WARNING] [Geyser-BungeeCord] Unable to start Geyser on 0.0.0.0:19132\n"
       "java.net.BindException: Address already in use\n\tat java.base/sun.nio.ch.Net.bind0(Native Method)\n",
       {"port_conflict-0", "plugin_error-1"}, plugin_summary, {}, "BungeeCord's line form"},
      // The server's own port beside a plugin's: the server's texts, its lines only.
      {"[12:00:01 WARN]: **** FAILED TO BIND TO PORT!\n" + votifier, {"port_conflict-0", "plugin_error-1"}, busy_summary, {},
       "Paper: DedicatedServer.java.patch"},
      {"[12:00:01] [Server thread/WARN]: **** FAILED TO BIND TO PORT!\n"
       "[12:00:01] [Server thread/WARN]: The exception was: io.netty.channel.unix.Errors$NativeIoException: bind(..) "
       "failed: \xE5\x9C\xB0\xE5\x9D\x80\xE5\xB7\xB2\xE5\x9C\xA8\xE4\xBD\xBF\xE7\x94\xA8",
       {"port_conflict-0"}, busy_summary, {}, "vanilla's text with the JVM's in Chinese"},
      // A plugin's address that is not this PC's is the plugin's alone.
      {"[12:00:02 ERROR]: [BlueMap] Failed to start the web server: Cannot assign requested address", {"plugin_error-0"}, "",
       {}, "OpenJDK: EADDRNOTAVAIL"},
  };
  for (const Case& c : cases) {
    auto findings = analyze_log_text(c.log);
    EXPECT_EQ(ids(findings), c.ids) << c.source << "\n" << c.log;
    for (const auto& f : findings) {
      // The checks go by type and not by position, because the last row has no port finding and
      // the row in Chinese has no plugin finding.
      if (f.type == "port_conflict") {
        EXPECT_EQ(f.summary, c.port_summary) << c.log;
        // The solution must belong to the same case as the summary: the plugin's advice goes with
        // the plugin's summary, and the rule's advice about server-port with the other.
        EXPECT_EQ(f.solution, c.port_summary == plugin_summary
                                  ? plugin_solution
                                  : "네트워크 검사에서 사용 가능한 포트를 찾은 뒤 server.properties의 server-port를 바꾸세요.")
            << c.log;
        EXPECT_EQ(f.severity, "높음");
        EXPECT_EQ(f.impact, "서버가 시작되지 않거나 외부 접속을 받을 수 없습니다.");
      }
      if (f.type == "plugin_error") {
        if (!c.plugin_lines.empty()) {
          EXPECT_EQ(f.relatedLines, c.plugin_lines) << c.log;
        }
        // Whether the plugin failed on loading or later is read from the headline: Votifier's says
        // "while enabling", the web servers' and the Geyser rows do not. The same words in the
        // test's own input therefore select the expected summary.
        EXPECT_EQ(f.summary, c.log.find("while enabling") != std::string::npos ? "플러그인 로딩 실패입니다."
                                                                                : "플러그인 실행 중 오류입니다.")
            << c.log;
      }
    }
  }
  // Seen from the port finding, the headline and the frames are no evidence; the exception line
  // alone matches. It is a line that both findings show.
  auto port_lines = analyze_log_text(votifier);
  EXPECT_EQ(port_lines[0].relatedLines, std::vector<std::string>{"java.net.BindException: Address already in use"});
}

// The kinds that forks, hybrids, loaders and a container print in their own words: the rules that
// fire, the lines one finding shows (none given: not compared), the wording's source.
TEST(LogDiagnosis, NamesWhatForksHybridsAndContainersPrint) {
  struct Case {
    std::string log;
    std::vector<std::string> ids;
    std::string type;  // the finding whose lines are compared
    std::vector<std::string> lines;
    std::string source;
  };
  // Builds a watchdog's dump of the main thread. The prefix `at` goes before every line, as a
  // logger prints it, and a frame follows after two tabs without the word "at" that an exception's
  // trace has. So "a.B.c(B.java:1)" with the prefix "[x]: " becomes "[x]: \t\ta.B.c(B.java:1)".
  // These frames therefore need a reading of their own, which is read_dump and not read_entry.
  auto dump = [](std::string_view at, const std::vector<std::string>& frames) {
    std::string text = fmt::format("{}------------------------------\n{}Current Thread: Server thread\n"
                                   "{}\tPID: 21 | Suspended: false | Native: true | State: RUNNABLE\n{}\tStack:\n",
                                   at, at, at, at);
    for (const std::string& frame : frames) text += fmt::format("{}\t\t{}\n", at, frame);
    return text + fmt::format("{}------------------------------\n", at);
  };
  // Paper 1.12: a plugin's update check on the main thread while the server starts.
  const std::string socket_read = dump("[12:00:30 ERROR]: ", {
      "java.net.SocketInputStream.socketRead0(Native Method)",
      "java.net.SocketInputStream.socketRead(SocketInputStream.java:116)",
      "java.net.SocketInputStream.read(SocketInputStream.java:171)",
      "java.io.BufferedInputStream.fill(BufferedInputStream.java:246)",
      "sun.net.www.http.HttpClient.parseHTTP(HttpClient.java:735)",
      "sun.net.www.protocol.http.HttpURLConnection.getInputStream0(HttpURLConnection.java:1587)",
      "com.example.updater.UpdateChecker.fetch(UpdateChecker.java:42)",
      "com.example.updater.UpdateChecker.onEnable(UpdateChecker.java:18)",
      "org.bukkit.plugin.java.JavaPlugin.setEnabled(JavaPlugin.java:264)",
      "org.bukkit.plugin.java.JavaPluginLoader.enablePlugin(JavaPluginLoader.java:337)",
      "net.minecraft.server.v1_12_R1.MinecraftServer.t(MinecraftServer.java:327)"});
  // The log has no line saying that the start was done, so the early dump would count as a slow
  // moment of the start and be ignored. It counts here because the main thread stands in a
  // plugin's code. The innermost frames belong to the JDK's sockets and HTTP client, and have to
  // be passed over to reach the plugin.
  const std::string paper_1_12_start =
      "[12:00:20 INFO]: [Updater] Enabling Updater v1.0\n"
      "[12:00:30 ERROR]: --- DO NOT REPORT THIS TO PAPER - THIS IS NOT A BUG OR A CRASH ---\n"
      "[12:00:30 ERROR]: The server has not responded for 10 seconds! Creating thread dump\n"
      "[12:00:30 ERROR]: ------------------------------\n"
      "[12:00:30 ERROR]: Server thread dump (Look for plugins here before reporting to Paper!):\n" +
      socket_read + "[12:00:30 ERROR]: --- DO NOT REPORT THIS TO PAPER - THIS IS NOT A BUG OR A CRASH ---\n";
  // Paper 1.21 after the start: a plugin's task loops on the main thread (class loaders' names
  // before "//").
  const std::string paper_early_after_start =
      "[12:00:05 INFO]: Done (4.567s)! For help, type \"help\"\n"
      "[12:30:10 ERROR]: --- DO NOT REPORT THIS TO PAPER - THIS IS NOT A BUG OR A CRASH  - 1.21.1-130-master@b48403b ---\n"
      "[12:30:10 ERROR]: The server has not responded for 10 seconds! Creating thread dump\n"
      "[12:30:10 ERROR]: Server thread dump (Look for plugins here before reporting to Paper!):\n" +
      dump("[12:30:10 ERROR]: ", {"java.base@21.0.4/java.lang.StringBuilder.replace(StringBuilder.java:1004)",
                                  "Teams-4.9.jar//com.example.teams.Placeholders.apply(Placeholders.java:77)",
                                  "Teams-4.9.jar//com.example.teams.TabTask.run(TabTask.java:20)",
                                  "paper-1.21.1.jar//org.bukkit.craftbukkit.scheduler.CraftTask.run(CraftTask.java:101)",
                                  "paper-1.21.1.jar//net.minecraft.server.MinecraftServer.tickServer(MinecraftServer.java:1589)"});
  // A fork's renamed watchdog (Leaf's rebrand, as SilkPaper prints it), its own code on the stack.
  const std::string leaf_stop =
      "[12:40:00] [Leaf Watchdog Thread/ERROR]: The server has stopped responding! This is (probably) not a Paper or Leaf "
      "bug. This could be a SilkPaper bug.\n"
      "[12:40:00] [Leaf Watchdog Thread/ERROR]: Server thread dump (Look for plugins here before reporting to SilkPaper!):\n" +
      dump("[12:40:00] [Leaf Watchdog Thread/ERROR]: ",
           {"org.purpurmc.purpur.task.TpsBarTask.run(TpsBarTask.java:40)",
            "org.bukkit.craftbukkit.scheduler.CraftTask.run(CraftTask.java:101)",
            "net.minecraft.server.MinecraftServer.tickServer(MinecraftServer.java:1589)"});
  // The first log stands in two rows because a row compares the lines of one finding, named by its
  // type. Of the two frames of UpdateChecker the inner one, fetch, is shown, and it appears in the
  // plugin finding alone; the performance finding stops at the header and the thread's line. In
  // the rows for hybrids a handler$ method that carries the hybrid's own name is passed over,
  // whereas one with a mod's name, such as lithium, is that mod's fault in the earlier table.
  const std::vector<Case> cases = {
      {paper_1_12_start, {"plugin_error-0", "performance-1"}, "plugin_error",
       {"[12:00:30 ERROR]: The server has not responded for 10 seconds! Creating thread dump",
        "[12:00:30 ERROR]: Current Thread: Server thread",
        "[12:00:30 ERROR]: \t\tcom.example.updater.UpdateChecker.fetch(UpdateChecker.java:42)"},
       "Paper 1.12: src/main/java/org/spigotmc/WatchdogThread.java (Spigot's dumpThread)"},
      {paper_1_12_start, {"plugin_error-0", "performance-1"}, "performance",
       {"[12:00:30 ERROR]: The server has not responded for 10 seconds! Creating thread dump",
        "[12:00:30 ERROR]: Current Thread: Server thread"},
       "Paper 1.12: the early dump counts at the start where a plugin stalls it"},
      {paper_early_after_start, {"plugin_error-0", "performance-1"}, "plugin_error",
       {"[12:30:10 ERROR]: The server has not responded for 10 seconds! Creating thread dump",
        "[12:30:10 ERROR]: Current Thread: Server thread",
        "[12:30:10 ERROR]: \t\tTeams-4.9.jar//com.example.teams.Placeholders.apply(Placeholders.java:77)"},
       "Paper: paper-server/src/main/java/org/spigotmc/WatchdogThread.java"},
      {leaf_stop, {"performance-0"}, "performance", {},
       "Leaf and its forks: org/spigotmc/WatchdogThread.java (\"Leaf - Rebrand\"); Purpur's own code is the server's"},
      // a container image's refusal before the server runs (itzg/minecraft-server's start script)
      {"[init] Running as uid=1000 gid=1000 with /data as 'drwxrwxr-x 2 1000 1000 4096 Dec 17 12:00 /data'\n"
       "[init] Resolving type given PAPER\n[init] \n[init] Please accept the Minecraft EULA at\n"
       "[init]   https://account.mojang.com/documents/minecraft_eula\n"
       "[init] by adding the following immediately after 'docker run':\n[init]   -e EULA=TRUE\n[init] \n",
       {"eula-0"}, "eula", {"[init] Please accept the Minecraft EULA at"}, "itzg/minecraft-server: its start script"},
      // a mod that needs a newer Java, in each of Fabric's version wordings
      {"[12:00:00] [main/ERROR]: Incompatible mods found!\n"
       "net.fabricmc.loader.impl.FormattedException: Some of your mods are incompatible with the game or each other!\n"
       "A potential solution has been determined, this may resolve your problem:\n"
       "\t - Replace 'OpenJDK 64-Bit Server VM' (java) 17 with version 21 or later.\nMore details:\n"
       "\t - Mod 'Fabric API' (fabric-api) 0.100.1+1.21 requires any version between 21 (inclusive) and 22 (exclusive) of "
       "'OpenJDK 64-Bit Server VM' (java), but only the wrong version is present: 17!",
       {"java_version-0"}, "java_version",
       {"\t - Mod 'Fabric API' (fabric-api) 0.100.1+1.21 requires any version between 21 (inclusive) and 22 (exclusive) of "
        "'OpenJDK 64-Bit Server VM' (java), but only the wrong version is present: 17!"},
       "Fabric Loader: src/main/resources/net/fabricmc/loader/Messages.properties (resolution.version.rangeMinIncMaxExc)"},
      {"\t - Mod 'Lithium' (lithium) 0.14.0 requires any version after 20 of 'Java HotSpot(TM) 64-Bit Server VM' (java), but "
       "only the wrong version is present: 17!",
       {"java_version-0"}, "", {}, "Fabric Loader: Messages.properties (resolution.version.greater)"},
      {"\t - Mod 'Sodium' (sodium) 0.6.0 requires any 21.x version of 'OpenJDK 64-Bit Server VM' (java), but only the wrong "
       "version is present: 17!",
       {"java_version-0"}, "", {}, "Fabric Loader: Messages.properties (resolution.version.major)"},
      // A plugin failing on a hybrid: the hybrid's own mixin handlers and packages are the server's.
      {"[12:00:01] [Server thread/ERROR] [org.bukkit.craftbukkit.v1_20_R1.CraftServer/]: null\n"
       "org.bukkit.command.CommandException: Unhandled exception executing command 'home' in plugin Homes v1.0\n"
       "\tat org.bukkit.command.PluginCommand.execute(PluginCommand.java:47) ~[arclight-forge-1.20.1.jar:?]\n"
       "Caused by: java.lang.NullPointerException: Cannot invoke \"org.bukkit.Location.getWorld()\" because \"to\" is null\n"
       "\tat net.minecraft.server.level.ServerPlayer.handler$zza000$arclight$teleportEvent(ServerPlayer.java:1402) ~[?:?]\n"
       "\tat net.minecraft.server.level.ServerPlayer.teleportTo(ServerPlayer.java:1390) ~[?:?]\n"
       "\tat com.example.homes.HomeCommand.onCommand(HomeCommand.java:31) ~[Homes-1.0.jar:?]\n"
       "\tat org.bukkit.command.PluginCommand.execute(PluginCommand.java:45) ~[arclight-forge-1.20.1.jar:?]\n"
       "\t... 20 more\n",
       {"plugin_error-0"}, "", {}, "Arclight: its mixins' methods \"arclight$…\" (io.izzel.arclight.common.mixin)"},
      {"[12:00:01] [Server thread/ERROR] [net.minecraft.server.MinecraftServer/]: Could not pass event BlockPlaceEvent to "
       "Claims v3.1\n"
       "java.lang.IllegalStateException: Asynchronous block place!\n"
       "\tat net.minecraft.world.level.Level.handler$zzb000$banner$placeEvent(Level.java:410) ~[?:?]\n"
       "\tat com.example.claims.ClaimListener.onPlace(ClaimListener.java:55) ~[Claims-3.1.jar:?]\n"
       "\tat org.bukkit.plugin.java.JavaPluginLoader$1.execute(JavaPluginLoader.java:306) ~[?:?]\n",
       {"plugin_error-0"}, "plugin_error",
       {"[12:00:01] [Server thread/ERROR] [net.minecraft.server.MinecraftServer/]: Could not pass event BlockPlaceEvent to "
        "Claims v3.1",
        "\tat com.example.claims.ClaimListener.onPlace(ClaimListener.java:55) ~[Claims-3.1.jar:?]"},
       "Banner: its mixins' methods \"banner$…\""},
      {"[12:00:01] [Server thread/ERROR] [Minecraft]: Could not pass event PlayerJoinEvent to Pets v2.0\n"
       "org.bukkit.event.EventException: null\n"
       "\tat org.bukkit.plugin.java.JavaPluginLoader$1.execute(JavaPluginLoader.java:306) ~[JavaPluginLoader$1.class:?]\n"
       "Caused by: java.lang.NoSuchMethodError: net.minecraft.entity.player.EntityPlayerMP.func_71121_q()Lnet/minecraft/"
       "world/WorldServer;\n"
       "\tat red.mohist.bukkit.nms.proxy.ProxyMethod.invoke(ProxyMethod.java:68) ~[mohist-1.12.2.jar:?]\n"
       "\tat com.example.pets.PetListener.onJoin(PetListener.java:25) ~[Pets-2.0.jar:?]\n"
       "\tat org.bukkit.plugin.java.JavaPluginLoader$1.execute(JavaPluginLoader.java:302) ~[JavaPluginLoader$1.class:?]\n"
       "\t... 14 more\n",
       {"plugin_error-0"}, "plugin_error",
       {"[12:00:01] [Server thread/ERROR] [Minecraft]: Could not pass event PlayerJoinEvent to Pets v2.0",
        "\tat com.example.pets.PetListener.onJoin(PetListener.java:25) ~[Pets-2.0.jar:?]"},
       "Mohist 1.12: red.mohist (MohistMC/Mohist)"},
      // a mod's declared conflict, and a world that names entries of a mod no longer there
      {"[12:00:00] [main/WARN]: Warnings were found!\n"
       "\t - Mod 'Iris' (iris) 1.7.0 conflicts with any version of mod 'OptiFabric' (optifabric), which is present with the "
       "following version: 1.14.3!\n",
       {"mod_conflict-0"}, "", {},
       "Fabric Loader: src/main/resources/net/fabricmc/loader/Messages.properties (resolution.conflicts.invalid)"},
      {"[12:00:05] [Server thread/WARN] [FML]: Forge Mod Loader detected missing registry entries.\n\n"
       "There are 2 missing entries in this save.\nIf you continue the missing entries will get removed.\n",
       {"mod_conflict-0"}, "", {}, "Forge 1.12: src/main/java/net/minecraftforge/registries/GameData.java"},
      {"[12:00:05] [Server thread/ERROR] [FML]: There are unidentified mappings in this world - we are going to attempt to "
       "process anyway\n",
       {"mod_conflict-0"}, "", {}, "Forge 1.7.10-1.12: GameData.java"},
      {"[12:00:05] [Server thread/ERROR] [FML]: Unidentified mapping from registry minecraft:blocks\n"
       "[12:00:05] [Server thread/ERROR] [FML]:     travelersbackpack:travelers_backpack: 1135\n",
       {"mod_conflict-0"}, "", {}, "Forge 1.12: src/main/java/net/minecraftforge/registries/GameData.java"},
      {"[12:00:05] [Server thread/WARN] [net.neoforged.neoforge.registries.RegistryManager/REGISTRIES]: NeoForge detected "
       "missing registry entries.\n",
       {"mod_conflict-0"}, "", {}, "NeoForge: src/main/java/net/neoforged/neoforge/registries/RegistryManager.java"},
  };
  for (const Case& c : cases) {
    auto findings = analyze_log_text(c.log);
    EXPECT_EQ(ids(findings), c.ids) << c.source << "\n" << c.log;
    for (const auto& f : findings) {
      // A row without a type or without lines checks the ids alone. If the named type is missing
      // from the findings, it is the comparison of ids above that reports it.
      if (f.type == c.type && !c.lines.empty()) {
        EXPECT_EQ(f.relatedLines, c.lines) << c.source << "\n" << c.log;
      }
    }
  }

  // A client's class loaded where the server did not start after it is a failure; probed before a
  // start, it is none (AnOrdinaryStartFiresNoRule).
  const std::string probe =
      "[12:00:03] [main/ERROR] [ne.ne.fm.lo.RuntimeDistCleaner/DISTXFORM]: Attempted to load class "
      "net/minecraft/client/gui/screens/Screen for invalid dist DEDICATED_SERVER\n";
  const std::string done = "[12:00:15] [Server thread/INFO] [minecraft/DedicatedServer]: Done (5.012s)! For help, type \"help\"\n";
  // The four orders show that the last completed start decides. Alone, the probe counts. Before
  // the start it is dropped as a rule's evidence, and its "ERROR" then leads to the general
  // finding. After the start it counts again, and with one probe on each side the later one is
  // enough.
  EXPECT_EQ(ids(analyze_log_text(probe)), std::vector<std::string>{"mod_conflict-0"});
  EXPECT_EQ(ids(analyze_log_text(probe + done)), std::vector<std::string>{"unknown-0"});
  EXPECT_EQ(ids(analyze_log_text(done + probe)), std::vector<std::string>{"mod_conflict-0"});
  EXPECT_EQ(ids(analyze_log_text(probe + done + probe)), std::vector<std::string>{"mod_conflict-0"});
}

// An entry is its line and the trace that follows it: the exception and a few lines of its
// message, the frames and causes, also where a logger put its header before each.
TEST(LogDiagnosis, ReadsAnEntryAsFarAsItsTraceGoes) {
  // Ends in a line feed so that rows can chain it with other lines. By itself it cannot begin an
  // entry, which the row made of two frames shows.
  const std::string frame = "\tat com.example.A.b(A.java:1)\n";
  std::string message;
  // The number of message lines comes from the constant in the header, so the two rows about the
  // limit test "exactly as many" and "one too many" whatever the limit is.
  for (std::size_t i = 0; i < diagnostics::kLeadLines; ++i) message += fmt::format("message line {}\n", i);
  struct Case {
    std::string text;
    std::size_t lines;  // 0: no entry
    std::string after;  // the text after the entry
  };
  // The first row has a headline, an exception and a frame, so three lines, and "after" stays
  // outside. With the full number of message lines the entry has two more, the exception in front
  // and the frame behind; one further message line and there is no entry at all, because the frame
  // comes too late. A headline needs either an exception or a frame right after it. Once the
  // frames have begun, a cause may again carry a line of message.
  const std::vector<Case> cases = {
      {"[12:00:01 ERROR]: x\njava.lang.IllegalStateException: y\n" + frame + "after\n", 3, "after\n"},
      {"[12:00:01 ERROR]: x\n" + frame + "\tat com.example.A.c(A.java:2)\r\n\t... 4 more\nafter\n", 4, "after\n"},
      // The message may run over lines, no more than the limit, the first the exception's own.
      {"java.lang.IllegalStateException: y\n" + message + frame, 2 + diagnostics::kLeadLines, ""},
      {"java.lang.IllegalStateException: y\n" + message + "one more\n" + frame, 0, ""},
      {"[12:00:01 ERROR]: x\nnot an exception\n" + frame, 0, ""},
      {"[12:00:01 ERROR]: x\nafter\n", 0, ""},
      {frame + frame, 0, ""},
      // A cause's message; a blank line ends the entry.
      {"java.lang.Exception: y\n" + frame + "Caused by: java.lang.Error: z\nmore of z\n" + frame + "\nafter\n", 5,
       "\nafter\n"},
      // printed line by line through a logger
      {"[12:00:01 WARN]: java.lang.NullPointerException\n[12:00:01 WARN]: \tat com.example.A.b(A.java:1)\n"
       "[12:00:01 WARN]: \tat com.example.A.c(A.java:2)\n[12:00:01 INFO]: after\n",
       3, "[12:00:01 INFO]: after\n"},
  };
  for (const Case& c : cases) {
    // Reading starts at offset 0, the beginning of a line. The count 0 stands for no entry, which
    // is why the table needs no separate flag for it.
    auto entry = diagnostics::read_entry(c.text, 0);
    ASSERT_EQ(entry ? entry->lines.size() : 0, c.lines) << c.text;
    if (entry) {
      // The entry's `end` is an offset just past the line feed of its last line, so the rest of
      // the text begins with the next whole line. Comparing that rest catches both a lost line and
      // one swallowed too many. After the row with the blank line, the rest starts with that blank
      // line.
      EXPECT_EQ(c.text.substr(entry->end), c.after) << c.text;
    }
  }

  // The prefix a plugin's logger puts before its lines, in each family's line form.
  const std::vector<std::pair<std::string, std::string>> prefixes = {
      {"[12:00:01 WARN]: [Shop] Could not save", "Shop"},
      {"[12:00:01] [Server thread/WARN]: [Shop-Plus_2] Could not save", "Shop-Plus_2"},
      {"[12:00:05] [Server thread/INFO] [org.bukkit.craftbukkit.v1_20_R1.CraftServer/]: [LuckPerms] Loading", "LuckPerms"},
      {"[12:00:01 ERROR] [chatguard]: Could not save", "chatguard"},
      {"12:00:01 [WARNING] [Shop] Could not save", "Shop"},
      {"[12:00:01 WARN]: Could not save [Shop] data", ""},
      {"[12:00:01] [Server thread/WARN]: Could not save", ""},
      {"[12:00:01 WARN]: [Shop]", ""},
      {"12:00:01 [WARNING] Could not save", ""},
  };
  // An empty name in the table means that no prefix is found, which value_or turns into the same
  // value. A name in brackets counts right after the line's header and with text behind it; in the
  // middle of a sentence, or with nothing after it, it does not. The name may hold letters,
  // digits, hyphen and underscore, as "Shop-Plus_2" shows.
  for (const auto& [line, name] : prefixes) EXPECT_EQ(diagnostics::plugin_prefix(line).value_or(""), name) << line;
}

// What every modded or plugin server prints on an ordinary start: no rule fires (the general
// finding may still carry its ERROR and WARN lines).
TEST(LogDiagnosis, AnOrdinaryStartFiresNoRule) {
  // Full of words that the rules look for in other settings: "Mixing", "Compatibility level set to
  // JAVA_17", "depends on java.base", and mixin configuration names. The one WARN line, on a
  // reference map, is why a log built on this start gives the general finding and not an empty
  // list. Its last line, at 12:00:09, is where the hardware report is put in later.
  const std::string forge_start =
      "[12:00:00] [main/INFO] [cpw.mods.modlauncher.Launcher/MODLAUNCHER]: ModLauncher running: args [--launchTarget, "
      "forgeserver, --fml.forgeVersion, 47.2.0, --fml.mcVersion, 1.20.1, --fml.mcpVersion, 20230612.114412]\n"
      "[12:00:00] [main/INFO] [cpw.mods.modlauncher.Launcher/MODLAUNCHER]: ModLauncher 10.0.9+10.0.9+main.dcd20f30 starting: "
      "java version 17.0.8 by Eclipse Adoptium; OS Windows 10 arch amd64 version 10.0\n"
      "[12:00:00] [main/INFO] [mixin/]: SpongePowered MIXIN Subsystem Version=0.8.5 Source=union:/C:/Users/kim/AppData/"
      "Roaming/.minecraft/libraries/org/spongepowered/mixin/0.8.5/mixin-0.8.5.jar%2399!/ Service=ModLauncher Env=SERVER\n"
      "[12:00:01] [main/DEBUG] [mixin/]: Mixing ServerLevelMixin from sodium.mixins.json into "
      "net.minecraft.server.level.ServerLevel\n"
      "[12:00:01] [main/INFO] [mixin/]: Compatibility level set to JAVA_17\n"
      "[12:00:01] [main/DEBUG] [cpw.mods.modlauncher.ModuleLayerHandler/]: Module forge depends on java.base\n"
      "[12:00:01] [main/WARN] [mixin/]: Reference map 'xaero.refmap.json' for xaero.mixins.json could not be read. If this is "
      "a development environment you can ignore this message\n"
      "[12:00:02] [modloading-worker-0/INFO] [net.minecraftforge.common.ForgeMod/FORGEMOD]: Forge mod loading, version "
      "47.2.0, for MC 1.20.1 with MCP 20230612.114412\n"
      "[12:00:05] [Server thread/INFO] [minecraft/DedicatedServer]: Starting Minecraft server on *:25565\n"
      "[12:00:09] [Server thread/INFO] [minecraft/DedicatedServer]: Done (8.123s)! For help, type \"help\"\n";
  // A failure in the server's own code. The braces after the first frame name the mixins that
  // touched the class, and the next frames are the mixin library itself. Neither shows whose fault
  // it is, so the rules must not report a conflict of mods; the general finding shows the failure
  // instead.
  const std::string tagged_npe =
      "[12:30:00] [Server thread/ERROR] [minecraft/MinecraftServer]: Encountered an unexpected exception\n"
      "java.lang.NullPointerException: Cannot invoke \"net.minecraft.world.entity.Entity.getX()\" because \"entity\" is null\n"
      "\tat net.minecraft.server.level.ServerLevel.tick(ServerLevel.java:345) ~[server-1.20.1-20230612.114412-srg.jar%23217!/"
      ":?] {re:computing_frames,pl:accesstransformer:B,re:mixin,pl:accesstransformer:B,re:classloading,"
      "pl:mixin:APP:sodium.mixins.json:world.ServerLevelMixin,pl:mixin:A}\n"
      "\tat org.spongepowered.asm.mixin.transformer.MixinProcessor.applyMixins(MixinProcessor.java:363) ~[mixin-0.8.5.jar:"
      "0.8.5+Jenkins-b310.git-155314e6e91465dad727e621a569906a410cd6f4] {}\n"
      "\tat org.spongepowered.asm.mixin.transformer.MixinTransformer.transformClass(MixinTransformer.java:234) {}\n";
  // Java and the game appear in the loader's list of mods, with an id and a version but without a
  // requirement. The log has no WARN or ERROR, so the result is an empty list.
  const std::string fabric_start =
      "[12:00:00] [main/INFO]: Loading Minecraft 1.20.1 with Fabric Loader 0.15.11\n"
      "[12:00:00] [main/INFO]: Loading 3 mods:\n"
      "\t- fabric-api 0.92.0+1.20.1\n\t- java 17\n\t- minecraft 1.20.1\n"
      "[12:00:00] [main/INFO]: SpongePowered MIXIN Subsystem Version=0.8.5 Source=file:/home/kim/server/.fabric/"
      "sponge-mixin-0.13.3+mixin.0.8.5.jar Service=Knot/Fabric Env=SERVER\n"
      "[12:00:01] [main/INFO]: Compatibility level set to JAVA_17\n"
      "[12:00:04] [Server thread/INFO]: Done (3.012s)! For help, type \"help\"\n";
  // Has plugins' prefixes in brackets and a login line with an address and port, none of which is
  // a failure. The last line, with "Done", is searched for below to cut this log in two.
  const std::string paper_start =
      "[12:00:00 INFO]: Environment: Environment[sessionHost=https://sessionserver.mojang.com, "
      "servicesHost=https://api.minecraftservices.com, name=PROD]\n"
      "[12:00:01 INFO]: This server is running Paper version git-Paper-496 (MC: 1.20.4) (Implementing API version "
      "1.20.4-R0.1-SNAPSHOT) (Git: 7ac24a1)\n"
      "[12:00:01 INFO]: Starting Minecraft server on *:25565\n"
      "[12:00:01 INFO]: Using epoll channel type\n"
      "[12:00:02 INFO]: [EssentialsX] Loading server plugin EssentialsX v2.20.1\n"
      "[12:00:02 INFO]: [Vault] Loading server plugin Vault v1.7.3-b131\n"
      "[12:00:04 INFO]: Steve[/192.168.0.5:51234] logged in with entity id 7 at ([world]0.5, 64.0, 0.5)\n"
      "[12:00:05 INFO]: Done (4.567s)! For help, type \"help\"\n";
  // One ordinary start of each family, as it prints it: its banners, plugin and mod lists, mixin
  // lines and the WARN noise of an ordinary run.
  const std::string vanilla_start =
      "[12:00:00] [ServerMain/INFO]: Environment: Environment[sessionHost=https://sessionserver.mojang.com, "
      "servicesHost=https://api.minecraftservices.com, name=PROD]\n"
      "[12:00:01] [ServerMain/INFO]: Loaded 1290 recipes\n"
      "[12:00:01] [Server thread/INFO]: Starting minecraft server version 1.21.4\n"
      "[12:00:01] [Server thread/INFO]: Loading properties\n"
      "[12:00:01] [Server thread/INFO]: Default game type: SURVIVAL\n"
      "[12:00:01] [Server thread/INFO]: Generating keypair\n"
      "[12:00:01] [Server thread/INFO]: Starting Minecraft server on *:25565\n"
      "[12:00:01] [Server thread/INFO]: Using epoll channel type\n"
      "[12:00:01] [Server thread/INFO]: Preparing level \"world\"\n"
      "[12:00:04] [Worker-Main-2/INFO]: Preparing spawn area: 0%\n"
      "[12:00:05] [Server thread/INFO]: Time elapsed: 3512 ms\n"
      "[12:00:05] [Server thread/INFO]: Done (4.102s)! For help, type \"help\"\n";
  // The newer plugin loader prints its own class name in brackets, in the same place where a
  // plugin's logger puts the plugin's name. "PluginInitializerManager" or "MoonriseCommon" may
  // look like a prefix, but without a failure on the line nothing comes of it.
  const std::string paper_plugin_loader_start =
      "[12:00:00 INFO]: [bootstrap] Running Java 21 (OpenJDK 64-Bit Server VM 21.0.3+9-LTS; Eclipse Adoptium "
      "Temurin-21.0.3+9) on Linux 6.1.0 (amd64)\n"
      "[12:00:00 INFO]: [bootstrap] Loading Paper 1.21.1-130-master@b48403b (2024-10-16T22:04:06Z) for Minecraft 1.21.1\n"
      "[12:00:01 INFO]: [PluginInitializerManager] Initializing plugins...\n"
      "[12:00:01 INFO]: [PluginInitializerManager] Initialized 2 plugins\n"
      "[12:00:01 INFO]: [PluginInitializerManager] Bukkit plugins (2):\n"
      " - LuckPerms (5.4.141), Vault (1.7.3-b131)\n"
      "[12:00:05 INFO]: This server is running Paper version 1.21.1-130-master@b48403b (2024-10-16T22:04:06Z) "
      "(Implementing API version 1.21.1-R0.1-SNAPSHOT)\n"
      "[12:00:05 INFO]: [spark] This server bundles the spark profiler. For more information please visit "
      "https://docs.papermc.io/paper/profiling\n"
      "[12:00:05 INFO]: [MoonriseCommon] Paper is using 1 worker threads, 1 I/O threads\n"
      "[12:00:06 INFO]: Paper: Using libdeflate (Linux x86_64) compression from Velocity.\n"
      "[12:00:06 INFO]: [LuckPerms] Loading server plugin LuckPerms v5.4.141\n"
      "[12:00:07 INFO]: Server permissions file permissions.yml is empty, ignoring it\n"
      "[12:00:09 INFO]: Done preparing level \"world\" (2.123s)\n"
      "[12:00:09 INFO]: [LuckPerms] Enabling LuckPerms v5.4.141\n"
      "[12:00:10 INFO]: Running delayed init tasks\n"
      "[12:00:10 INFO]: Done (8.901s)! For help, type \"help\"\n";
  // An older form of the plugin lines, with "Loading" and "Enabling" after the prefix. These words
  // must not be confused with "Error occurred while enabling".
  const std::string spigot_start =
      "[12:00:00 INFO]: Starting minecraft server version 1.20.4\n"
      "[12:00:00 INFO]: This server is running CraftBukkit version 4031-Spigot-a1e8a7f-8f2a0f0 (MC: 1.20.4) (Implementing "
      "API version 1.20.4-R0.1-SNAPSHOT)\n"
      "[12:00:00 INFO]: Server Ping Player Sample Count: 12\n"
      "[12:00:00 INFO]: Using 4 threads for Netty based IO\n"
      "[12:00:00 INFO]: Debug logging is disabled\n"
      "[12:00:01 INFO]: [Vault] Loading Vault v1.7.3-b131\n"
      "[12:00:01 INFO]: [Vault] Enabling Vault v1.7.3-b131\n"
      "[12:00:03 INFO]: Done (3.456s)! For help, type \"help\"\n";
  // Two forks announce themselves in one log, which is enough here because the test asks whether
  // their banners touch a rule, not whether the log could exist.
  const std::string purpur_folia_start =
      "[12:00:00 INFO]: This server is running Purpur version git-Purpur-2176 (MC: 1.20.4) (Implementing API version "
      "1.20.4-R0.1-SNAPSHOT) (Git: 9f2d3a1)\n"
      "[12:00:00 INFO]: This server is running Folia version 1.20.6-5-master@9d6f2cc (2024-06-01T00:00:00Z) "
      "(Implementing API version 1.20.6-R0.1-SNAPSHOT)\n"
      "[12:00:05 INFO]: Done (4.0s)! For help, type \"help\"\n";
  // A slow moment of the start that Paper's watchdog only dumps: no failure.
  const std::string paper_early_warning =
      "[12:30:10 ERROR]: --- DO NOT REPORT THIS TO PAPER - THIS IS NOT A BUG OR A CRASH  - 1.21.1-130-master@b48403b ---\n"
      "[12:30:10 ERROR]: The server has not responded for 10 seconds! Creating thread dump\n"
      "[12:30:10 ERROR]: ------------------------------\n"
      "[12:30:10 ERROR]: Server thread dump (Look for plugins here before reporting to Paper!):\n"
      "[12:30:10 ERROR]: Current Thread: Server thread\n"
      "[12:30:10 ERROR]: --- DO NOT REPORT THIS TO PAPER - THIS IS NOT A BUG OR A CRASH ---\n";
  // Cuts the ordinary start just before its "Done" line and puts the dump in between, so that the
  // dump comes before the server is up. That position is the point: the same header after "Done"
  // is a performance finding in the tests above. The lines still hold "ERROR" and therefore give
  // the general finding.
  const std::string paper_slow_start = paper_start.substr(0, paper_start.find("[12:00:05 INFO]: Done")) + paper_early_warning +
                                       "[12:00:05 INFO]: Done (4.567s)! For help, type \"help\"\n";
  // Plugins' usual warnings, and a plugin's exception that is no failure of the plugin.
  const std::string plugin_warnings =
      "[12:00:02 WARN]: Legacy plugin OldShop v1.0 does not specify an api-version.\n"
      "[12:00:02 WARN]: [OldShop] Loaded class net.milkbowl.vault.economy.Economy from Vault v1.7.3-b131 which is not a "
      "depend or softdepend of this plugin.\n"
      "[12:00:03 WARN]: Nag author(s): '[dev]' of 'OldShop v1.0' about their usage of System.out/err.print. Please use "
      "your plugin's logger instead (JavaPlugin#getLogger).\n"
      "[12:00:04 WARN]: [Shop] Could not check for updates\n"
      "java.net.UnknownHostException: api.spigotmc.org\n"
      "\tat java.base/sun.nio.ch.NioSocketImpl.connect(NioSocketImpl.java:567) ~[?:?]\n"
      "\tat java.base/java.net.Socket.connect(Socket.java:633) ~[?:?]\n"
      "\tat com.example.shop.UpdateChecker.run(UpdateChecker.java:30) ~[Shop-2.0.jar:?]\n"
      "\tat org.bukkit.craftbukkit.scheduler.CraftTask.run(CraftTask.java:101) ~[paper-1.20.4.jar:git-Paper-496]\n";
  // The proxies' plugins' update notes, BungeeCord's own note on its configuration.
  const std::string proxy_plugin_warnings =
      "[12:00:02 WARN] [viaversion]: There is a newer plugin version available: 5.0.1, you're on: 5.0.0\n"
      "12:00:02 [WARNING] [ViaVersion] There is a newer plugin version available: 5.0.1, you're on: 5.0.0\n"
      "12:00:03 [WARNING] Forced host server pvp is not defined\n";
  // A Fabric mod's update check without a network.
  const std::string fabric_mod_warning =
      "[12:00:06] [Worker-Main-3/WARN]: Failed to check for updates of homes\n"
      "java.net.UnknownHostException: api.modrinth.com\n"
      "\tat java.base/java.net.InetAddress$CachedLookup.get(InetAddress.java:988) ~[?:?]\n"
      "\tat com.example.homes.UpdateCheck.run(UpdateCheck.java:21) ~[homes-1.0.jar:?]\n"
      "\tat net.fabricmc.loader.impl.entrypoint.EntrypointUtils.invoke0(EntrypointUtils.java:47) ~[fabric-loader.jar:?]\n";
  // Mixin's notes on a client's class that a dedicated server lacks, and a mod's handled exception.
  const std::string mod_warnings =
      "[12:00:03] [main/WARN] [mixin/]: Error loading class: net/minecraft/client/Minecraft (java.lang."
      "ClassNotFoundException: net/minecraft/client/Minecraft)\n"
      "[12:00:03] [main/WARN] [mixin/]: @Mixin target net.minecraft.client.Minecraft was not found "
      "xaero.mixins.json:MixinMinecraft\n"
      "[12:00:20] [Server thread/WARN] [com.example.homes.Homes/]: Failed to read homes.json\n"
      "com.google.gson.JsonSyntaxException: java.io.EOFException: End of input at line 1 column 1 path $\n"
      "\tat com.google.gson.Gson.fromJson(Gson.java:1250) ~[gson-2.10.jar:?]\n"
      "\tat com.example.homes.HomeStore.load(HomeStore.java:40) ~[homes-1.0.jar:?]\n"
      "\tat net.minecraftforge.eventbus.EventBus.post(EventBus.java:315) ~[eventbus-6.0.5.jar:?]\n";
  // The proxy ends its start with "Done (1.23s)!" and no hint about help, which is not the
  // sentence that marks a finished start for the diagnosis.
  const std::string velocity_start =
      "[12:00:00 INFO]: Booting up Velocity 3.3.0-SNAPSHOT (git-8b8f66fd-b436)...\n"
      "[12:00:00 INFO]: Loading localizations...\n"
      "[12:00:00 INFO]: Connections will use epoll channels, libdeflate (Linux x86_64) compression, OpenSSL 3.x.x (Linux "
      "x86_64) ciphers\n"
      "[12:00:00 INFO]: Loading plugins...\n"
      "[12:00:01 INFO]: Loaded plugin luckperms 5.4.141 by Luck\n"
      "[12:00:01 INFO]: Loaded 2 plugins\n"
      "[12:00:01 INFO]: Listening on /[0:0:0:0:0:0:0:0%0]:25577\n"
      "[12:00:01 INFO]: Done (1.23s)!\n";
  // Holds two line forms, "12:00:00 [INFO]" and "[12:00:00 INFO]:", because the two proxies print
  // the same messages with different loggers.
  const std::string bungeecord_waterfall_start =
      "12:00:00 [INFO] Using mbed TLS based native cipher.\n"
      "12:00:00 [INFO] Enabled BungeeCord version git:BungeeCord-Bootstrap:1.21-R0.1-SNAPSHOT:e3c336c:1898\n"
      "12:00:00 [INFO] Loaded plugin cmd_alert version git:cmd_alert:1.21-R0.1-SNAPSHOT:e3c336c:1898 by SpigotMC\n"
      "12:00:00 [INFO] Enabled plugin cmd_alert version git:cmd_alert:1.21-R0.1-SNAPSHOT:e3c336c:1898 by SpigotMC\n"
      "12:00:00 [INFO] Listening on /0.0.0.0:25577\n"
      "[12:00:00 INFO]: Enabled Waterfall version git:Waterfall-Bootstrap:1.20-R0.1-SNAPSHOT:4b63a4e:564\n"
      "[12:00:01 INFO]: Loaded plugin reconnect_yaml version git:reconnect_yaml:1.20-R0.1-SNAPSHOT:4b63a4e:564 by SpigotMC\n"
      "[12:00:01 INFO]: Listening on /0.0.0.0:25577\n";
  // Names Java versions and the loader's arguments in plain INFO lines. The line at 12:00:10 is
  // where the probes for a client's class are put in, which places them before the "Done" line and
  // so makes them harmless.
  const std::string neoforge_start =
      "[12:00:00] [main/INFO] [cpw.mods.modlauncher.Launcher/MODLAUNCHER]: ModLauncher running: args [--launchTarget, "
      "forgeserver, --fml.fmlVersion, 4.0.24, --fml.mcVersion, 1.21.1, --fml.neoForgeVersion, 21.1.66]\n"
      "[12:00:00] [main/INFO] [cpw.mods.modlauncher.Launcher/MODLAUNCHER]: JVM identified as Eclipse Adoptium OpenJDK 64-Bit "
      "Server VM 21.0.4+7-LTS\n"
      "[12:00:00] [main/INFO] [net.neoforged.fml.loading.FMLLoader/CORE]: Loading NeoForge 21.1.66 for Minecraft 1.21.1 with "
      "FML 4.0.24\n"
      "[12:00:01] [main/INFO] [mixin/]: SpongePowered MIXIN Subsystem Version=0.8.7 Source=union:/home/kim/server/libraries/"
      "net/fabricmc/sponge-mixin/0.15.2+mixin.0.8.7/sponge-mixin-0.15.2+mixin.0.8.7.jar%23161!/ Service=ModLauncher "
      "Env=SERVER\n"
      "[12:00:05] [modloading-worker-0/INFO] [net.neoforged.neoforge.common.NeoForgeMod/NEOFORGE]: NeoForge mod loading, "
      "version 21.1.66, for MC 1.21.1\n"
      "[12:00:10] [Server thread/INFO] [minecraft/DedicatedServer]: Starting Minecraft server on *:25565\n"
      "[12:00:15] [Server thread/INFO] [minecraft/DedicatedServer]: Done (5.012s)! For help, type \"help\"\n";
  // States the Java version and its folder in full. A report of the version in use is not a
  // requirement, so the Java rule has to stay silent.
  const std::string forge_1_12_start =
      "[12:00:00] [main/INFO] [LaunchWrapper]: Loading tweak class name net.minecraftforge.fml.common.launcher."
      "FMLServerTweaker\n"
      "[12:00:00] [main/INFO] [FML]: Forge Mod Loader version 14.23.5.2860 for Minecraft 1.12.2 loading\n"
      "[12:00:00] [main/INFO] [FML]: Java is OpenJDK 64-Bit Server VM, version 1.8.0_392, running on Linux:amd64:6.1.0, "
      "installed at /usr/lib/jvm/java-8-openjdk-amd64/jre\n"
      "[12:00:02] [Server thread/INFO] [FML]: Found 0 mods from the command line. Injecting into mod discoverer\n"
      "[12:00:04] [Server thread/INFO] [FML]: Forge Mod Loader has identified 8 mods to load\n"
      "[12:00:10] [Server thread/INFO] [FML]: Forge Mod Loader has successfully loaded 8 mods\n"
      "[12:00:15] [Server thread/INFO]: Done (5.123s)! For help, type \"help\" or \"?\"\n";
  // Fabric's resolver warnings (a declared conflict aside: a mod_conflict) and mixin's notice of a
  // config without "minVersion" come on ordinary runs.
  const std::string fabric_warnings =
      "[12:00:00] [main/WARN]: Warnings were found!\n"
      "\t - Mod 'Sodium' (sodium) 0.5.3 recommends any version of mod 'Indium' (indium), which is missing!\n"
      "\t\t - You should install any version of mod 'Indium' (indium) for the optimal experience.\n"
      "[12:00:01] [main/WARN]: Mixin config sodium.mixins.json does not specify \"minVersion\" property\n";
  // Lists java beside other mods, as Fabric does, with the loader's own entries between them.
  const std::string quilt_start =
      "[12:00:00] [main/INFO]: Loading Minecraft 1.20.1 with Quilt Loader 0.26.3\n"
      "[12:00:00] [main/INFO]: Loading 4 mods:\n"
      "\t- java 17\n\t- minecraft 1.20.1\n\t- quilt_loader 0.26.3\n\t- qsl 6.1.2+1.20.1\n"
      "[12:00:05] [Server thread/INFO]: Done (4.012s)! For help, type \"help\"\n";
  // The banner lists plugins by id in one pair of brackets and says "Loaded plugin(s)", a near
  // neighbour of the wordings for plugins that failed to load.
  const std::string sponge_start =
      "[12:00:00] [main/INFO] [Sponge]: Loading Sponge, please wait...\n"
      "[12:00:01] [main/INFO] [Sponge]: Loaded plugin(s): [minecraft, spongeapi, sponge, spongevanilla, luckperms]\n"
      "[12:00:05] [Server thread/INFO] [minecraft/DedicatedServer]: Done (4.56s)! For help, type \"help\"\n";
  // Arclight, Mohist and Youer: FML and Bukkit lines in one log.
  const std::string hybrid_start =
      "[12:00:00] [main/INFO] [cpw.mods.modlauncher.Launcher/MODLAUNCHER]: ModLauncher running: args [--launchTarget, "
      "forgeserver, --fml.forgeVersion, 47.2.0, --fml.mcVersion, 1.20.1]\n"
      "[12:00:05] [Server thread/INFO] [minecraft/DedicatedServer]: This server is running Mohist version 1.20.1-821 (MC: "
      "1.20.1) (Implementing API version 1.20.1-R0.1-SNAPSHOT)\n"
      "[12:00:05] [Server thread/INFO] [org.bukkit.craftbukkit.v1_20_R1.CraftServer/]: [LuckPerms] Loading LuckPerms "
      "v5.4.102\n"
      "[12:00:06] [Server thread/INFO] [org.bukkit.craftbukkit.v1_20_R1.CraftServer/]: [LuckPerms] Enabling LuckPerms "
      "v5.4.102\n"
      "[12:00:08] [Server thread/INFO] [minecraft/DedicatedServer]: Done (7.1s)! For help, type \"help\"\n";
  // The game's hardware report on an unusual device: WARN lines with traces of its bundled oshi.
  const std::string hardware_report =
      "[12:00:01] [Server thread/WARN] [minecraft/SystemReport]: Failed retrieving info for group memory\n"
      "java.lang.NoClassDefFoundError: Could not initialize class oshi.hardware.platform.linux.LinuxGlobalMemory\n"
      "\tat oshi.hardware.platform.linux.LinuxHardwareAbstractionLayer.createMemory(LinuxHardwareAbstractionLayer.java:54) "
      "~[oshi-core-6.4.10.jar%2380!/:6.4.10]\n"
      "\tat oshi.util.Memoizer$1.get(Memoizer.java:61) ~[oshi-core-6.4.10.jar%2380!/:6.4.10]\n"
      "\tat net.minecraft.SystemReport.m_143516_(SystemReport.java:98) ~[server-1.20.1-srg.jar%23217!/:?]\n"
      "\tat net.minecraft.server.MinecraftServer.m_177935_(MinecraftServer.java:1110) ~[server-1.20.1-srg.jar%23217!/:?]\n"
      "\tat net.minecraftforge.server.ServerLifecycleHooks.handleServerStarting(ServerLifecycleHooks.java:101) "
      "~[forge-1.20.1-47.2.0-universal.jar%23221!/:?]\n"
      "[12:00:01] [Server thread/WARN]: Failed retrieving info for group memory\n"
      "java.lang.NoClassDefFoundError: Could not initialize class oshi.hardware.platform.linux.LinuxGlobalMemory\n"
      "\tat oshi.util.Memoizer$1.get(Memoizer.java:61) ~[oshi-core-6.4.10.jar:6.4.10]\n"
      "\tat net.minecraft.SystemReport.lambda$setDetail$0(SystemReport.java:71) ~[server-1.21.4.jar:?]\n";
  // A mod's mixin probes for a client's class that a dedicated server lacks, and the server starts.
  const std::string client_class_probes =
      "[12:00:03] [main/ERROR] [ne.ne.fm.lo.RuntimeDistCleaner/DISTXFORM]: Attempted to load class "
      "net/minecraft/client/gui/screens/Screen for invalid dist DEDICATED_SERVER\n"
      "[12:00:03] [main/WARN] [mixin/]: Error loading class: net/minecraft/client/gui/screens/Screen "
      "(java.lang.RuntimeException: Attempted to load class net/minecraft/client/gui/screens/Screen for invalid dist "
      "DEDICATED_SERVER)\n"
      "[12:00:03] [main/WARN] [mixin/]: @Mixin target net.minecraft.client.gui.screens.Screen was not found "
      "jei.mixins.json:ScreenMixin\n";
  // These lines come before any logger runs and have no header. The warning starts with the same
  // words as the JVM's message about memory it could not commit, so the rule may not go by that
  // beginning. The word "warning" in lower case is no fallback word either, and the result is
  // empty.
  const std::string jvm_start =
      "Picked up JAVA_TOOL_OPTIONS: -Dfile.encoding=UTF-8\n"
      "OpenJDK 64-Bit Server VM warning: Options -Xverify:none and -noverify were deprecated in JDK 13 and will likely be "
      "removed in a future release.\n";
  // An empty list is expected where no line holds a fallback word, and "unknown-0" where WARN or
  // ERROR lines are there but explain themselves as noise. The two rows at the end split a start
  // at a time stamp and put the extra lines between the halves, so they stand before "Done". The
  // hardware report has linkage errors with Forge's code on the stack, and still must not be
  // blamed on a mod, because no frame belongs to one.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {forge_start, {"unknown-0"}},
      {forge_start + tagged_npe, {"unknown-0"}},
      {fabric_start, {}},
      {paper_start, {}},
      {vanilla_start, {}},
      {paper_plugin_loader_start, {}},
      {spigot_start, {}},
      {purpur_folia_start, {}},
      {paper_slow_start, {"unknown-0"}},
      {paper_plugin_loader_start + plugin_warnings, {"unknown-0"}},
      {forge_start + mod_warnings, {"unknown-0"}},
      {velocity_start + bungeecord_waterfall_start + proxy_plugin_warnings, {"unknown-0"}},
      {fabric_start + fabric_mod_warning, {"unknown-0"}},
      {velocity_start, {}},
      {bungeecord_waterfall_start, {}},
      {neoforge_start, {}},
      {forge_1_12_start, {}},
      {fabric_start + fabric_warnings, {"unknown-0"}},
      {quilt_start, {}},
      {sponge_start, {}},
      {hybrid_start, {}},
      {jvm_start, {}},
      {forge_start.substr(0, forge_start.find("[12:00:09]")) + hardware_report + forge_start.substr(forge_start.find("[12:00:09]")),
       {"unknown-0"}},
      {neoforge_start.substr(0, neoforge_start.find("[12:00:10]")) + client_class_probes +
           neoforge_start.substr(neoforge_start.find("[12:00:10]")),
       {"unknown-0"}},
  };
  for (const auto& [log, expected] : cases) {
    auto findings = analyze_log_text(log);
    EXPECT_EQ(ids(findings), expected) << log;
    // The general finding carries the real error lines, masked.
    for (const auto& f : findings) {
      // Several of these starts have a home folder of the user "kim" in a path. Whatever lines a
      // finding shows, the name may not be among them.
      for (const auto& line : f.relatedLines) EXPECT_EQ(line.find("kim"), std::string::npos) << line;
    }
  }
  auto npe = analyze_log_text(forge_start + tagged_npe);
  ASSERT_EQ(npe.size(), 1u);
  // Three lines hold a fallback word: the WARN on the reference map, the headline with ERROR, and
  // the exception's line with "Exception". The frames hold none and are left out, so the reader
  // sees the error and not the trace.
  EXPECT_EQ(npe[0].relatedLines,
            (std::vector<std::string>{
                "[12:00:01] [main/WARN] [mixin/]: Reference map 'xaero.refmap.json' for xaero.mixins.json could not be read. "
                "If this is a development environment you can ignore this message",
                "[12:30:00] [Server thread/ERROR] [minecraft/MinecraftServer]: Encountered an unexpected exception",
                "java.lang.NullPointerException: Cannot invoke \"net.minecraft.world.entity.Entity.getX()\" because \"entity\" is "
                "null"}));
}

// Where a wording makes some of the rule's texts untrue, the finding says what is true instead.
TEST(LogDiagnosis, FindingTextsFollowTheWording) {
  // The texts that several rows share. A row names the three that may change with the wording:
  // summary, cause and solution.
  const std::string busy_summary = "포트가 이미 사용 중입니다.";
  const std::string busy_solution = "네트워크 검사에서 사용 가능한 포트를 찾은 뒤 server.properties의 server-port를 바꾸세요.";
  const std::string server_ip_summary = "server.properties의 server-ip를 이 PC에서 쓸 수 없습니다.";
  const std::string server_ip_solution = "server-ip를 비우거나 이 PC의 주소로 고치세요.";
  // Both directions keep the summary and the solution and differ in the cause. "Unsupported Java
  // detected (61.0). Only up to Java 16 is supported." is a case of too new: class file version 61
  // belongs to Java 17, which is above 16.
  const std::string too_old = "서버 코어나 모드가 요구하는 Java 버전보다 낮은 Java로 실행했습니다.";
  const std::string too_new = "서버 코어나 모드가 지원하는 Java 버전보다 높은 Java로 실행했습니다.";
  // Opposite advice for the same rule. A heap that filled up needs more memory, whereas a heap
  // that the machine could not reserve needs less, so the wrong choice would make the user's
  // problem worse.
  const std::string raise_ram = "RAM 설정을 늘리고 불필요한 모드나 플러그인을 줄이세요.";
  const std::string lower_ram = "RAM 설정을 낮추거나 64비트 Java를 사용하세요.";
  struct Case {
    std::string log;
    std::string summary, cause, solution;
  };
  // The rows also fix which wording wins if a log has two. A busy port beats an address the
  // machine lacks, and a full heap beats native memory that could not be had. The sentence "FAILED
  // TO BIND TO PORT" gives no reason and so takes the one that the exception states; the line
  // "Perhaps a server is already running on that port?" does not turn it back into a busy port.
  const std::vector<Case> cases = {
      {"java.net.BindException: Address already in use: bind", busy_summary,
       "다른 프로그램이나 이전 서버 프로세스가 같은 포트를 사용 중입니다.", busy_solution},
      {"bind(..) failed: Cannot assign requested address\njava.net.BindException: Can't assign requested address",
       server_ip_summary, "server.properties의 server-ip에 이 PC의 주소가 아닌 주소가 적혀 있습니다.", server_ip_solution},
      // Both wordings: the busy port's texts stay.
      {"Address already in use\nCannot assign requested address", busy_summary,
       "다른 프로그램이나 이전 서버 프로세스가 같은 포트를 사용 중입니다.", busy_solution},
      {"java.lang.UnsupportedClassVersionError: Main", "Java 버전이 맞지 않습니다.", too_old,
       "Java 관리에서 권장 Java를 선택하고 서버 실행 Java 경로를 변경하세요."},
      {"Unsupported Java detected (61.0). Only up to Java 16 is supported.", "Java 버전이 맞지 않습니다.", too_new,
       "Java 관리에서 권장 Java를 선택하고 서버 실행 Java 경로를 변경하세요."},
      {"class jdk.internal.loader.ClassLoaders$AppClassLoader cannot be cast to class java.net.URLClassLoader",
       "Java 버전이 맞지 않습니다.", too_new, "Java 관리에서 권장 Java를 선택하고 서버 실행 Java 경로를 변경하세요."},
      {"java.lang.OutOfMemoryError: Java heap space", "메모리가 부족합니다.", "할당한 RAM이 서버, 월드, 모드 수에 비해 부족합니다.",
       raise_ram},
      {"Error occurred during initialization of VM\nCould not reserve enough space for 8388608KB object heap",
       "메모리가 부족합니다.", "설정한 RAM이 이 PC나 32비트 Java가 내줄 수 있는 메모리보다 큽니다.", lower_ram},
      // The bind failure without its reason follows the reason the exception gives; alone, it is a
      // busy port.
      {"[12:00:01] [Server thread/WARN]: **** FAILED TO BIND TO PORT!\n"
       "[12:00:01] [Server thread/WARN]: The exception was: io.netty.channel.unix.Errors$NativeIoException: bind(..) failed: "
       "Cannot assign requested address\n"
       "[12:00:01] [Server thread/WARN]: Perhaps a server is already running on that port?",
       server_ip_summary, "server.properties의 server-ip에 이 PC의 주소가 아닌 주소가 적혀 있습니다.", server_ip_solution},
      {"[12:00:01 ERROR]: Can't bind to /10.0.0.9:25577\njava.net.BindException: Cannot assign requested address",
       server_ip_summary, "server.properties의 server-ip에 이 PC의 주소가 아닌 주소가 적혀 있습니다.", server_ip_solution},
      {"**** FAILED TO BIND TO PORT!\nThe exception was: java.net.BindException: Address already in use: bind", busy_summary,
       "다른 프로그램이나 이전 서버 프로세스가 같은 포트를 사용 중입니다.", busy_solution},
      {"[12:00:01] [Server thread/WARN]: **** FAILED TO BIND TO PORT!", busy_summary,
       "다른 프로그램이나 이전 서버 프로세스가 같은 포트를 사용 중입니다.", busy_solution},
      // The JVM's native memory that the PC cannot give: the heap reservation's texts.
      {"OpenJDK 64-Bit Server VM warning: INFO: os::commit_memory(0x00000006c0000000, 4294967296, 0) failed; error='The "
       "paging file is too small for this operation to complete' (errno=1455)\n#\n"
       "# There is insufficient memory for the Java Runtime Environment to continue.\n"
       "# Native memory allocation (mmap) failed to map 4294967296 bytes for committing reserved memory.",
       "메모리가 부족합니다.", "설정한 RAM이 이 PC나 32비트 Java가 내줄 수 있는 메모리보다 큽니다.", lower_ram},
      // A heap that filled up beside it: the texts of a full heap.
      {"java.lang.OutOfMemoryError: Java heap space\n# There is insufficient memory for the Java Runtime Environment to "
       "continue.",
       "메모리가 부족합니다.", "할당한 RAM이 서버, 월드, 모드 수에 비해 부족합니다.", raise_ram},
  };
  for (const Case& c : cases) {
    auto findings = analyze_log_text(c.log);
    // Stops at a wrong count, since the three checks below read findings[0]. A log with two
    // wordings of one rule must still give a single finding.
    ASSERT_EQ(findings.size(), 1u) << c.log;
    EXPECT_EQ(findings[0].summary, c.summary) << c.log;
    EXPECT_EQ(findings[0].cause, c.cause) << c.log;
    EXPECT_EQ(findings[0].solution, c.solution) << c.log;
  }
  // The id, severity and the texts not named stay the rule's.
  auto server_ip = analyze_log_text("Cannot assign requested address");
  // Replacing some of the texts must not touch the rest: id, severity and impact are those of the
  // port rule, the same as for a busy port.
  EXPECT_EQ(server_ip[0].id, "port_conflict-0");
  EXPECT_EQ(server_ip[0].severity, "높음");
  EXPECT_EQ(server_ip[0].impact, "서버가 시작되지 않거나 외부 접속을 받을 수 없습니다.");
  // The recommendation is kept as well when the solution changes to lowering the memory, because
  // no replacement exists for that field.
  auto heap = analyze_log_text("Could not reserve enough space for object heap");
  EXPECT_EQ(heap[0].severity, "치명적");
  EXPECT_EQ(heap[0].recommendation, "소규모 Paper 서버는 2~4GB, 모드 서버는 6GB 이상부터 확인하세요.");
  // A VM that could not start is an error the general finding shows.
  auto vm = analyze_log_text("Error occurred during initialization of VM\nInvalid maximum heap size: -Xmx4Gb\n");
  // The phrase is a fallback word in itself; it has "Error" and not "ERROR", so the other words
  // would miss it. The second line, which gives the reason, holds no such word and is not shown.
  ASSERT_EQ(vm.size(), 1u);
  EXPECT_EQ(vm[0].relatedLines, std::vector<std::string>{"Error occurred during initialization of VM"});
}

// The quick pass looks for the longest fixed text of each alternative.
TEST(LogDiagnosis, FixedPhrasesAreTheTextEveryMatchHolds) {
  // A pattern is split at its top-level bars, and from each alternative comes the longest run of
  // plain text that every match must contain. "Mixin apply (for mod \S+ )?failed" gives "Mixin
  // apply ", longer than "failed", and the optional group is left out. In the fifth pattern
  // "ab?cde+fg" gives "cd": a repeated or optional letter ends a run and is not counted, and of
  // two runs of equal length the first is taken. The bar inside [ab|] does not split, and escaped
  // signs count as plain text.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"EULA|eula\\.txt", {"EULA", "eula.txt"}},
      {"Mixin apply (for mod \\S+ )?failed", {"Mixin apply "}},
      {"requires .* of .*, which is missing!", {", which is missing!"}},
      {"Can(not|'t) assign requested address", {" assign requested address"}},
      {"ab?cde+fg|x[ab|]yz{2}w|\\(\\d\\)\\.z", {"cd", "x", ").z"}},
      {"depends (on )?'?java[ ',!<=>]", {"depends "}},
  };
  for (const auto& [pattern, phrases] : cases) EXPECT_EQ(diagnostics::fixed_phrases(pattern), phrases) << pattern;
}

// Compares reading a large file with analysing the same text in memory. A line that is cut by the
// end of a piece must not be lost or counted twice, and the bytes must be treated alike on both
// ways. It uses few kinds of lines, so the expected result can be written down; the random logs
// further down cover the variety.
TEST(LogDiagnosis, AFileReadInPiecesGivesTheFindingsOfTheWholeText) {
  const fs::path folder = testing_support::make_temp_dir("quellorin-diagnosis");
  // Well over one piece of reading, with matches on both sides of every piece's end, lines ending
  // in CR LF and a last line without a line feed.
  std::string text;
  // Fills a little over 9 MiB. One line in 50,000 matches, the first at i = 49,999 with an address
  // that ends in 199, so the matches lie far apart and each also needs masking. The others are
  // INFO lines without a fallback word. Numbers in the lines make a line from the wrong place
  // visible in a failed comparison.
  for (int i = 0; text.size() < (9u << 20); ++i) {
    text += i % 50'000 == 49'999 ? fmt::format("[{}] Can't keep up! from 10.0.0.{}:1\r\n", i, i % 200)
                                 : fmt::format("[{}] [Server thread/INFO]: line of the log number {}\r\n", i, i);
  }
  // The last line has no line feed and matches the memory rule, which a reader that only handles
  // finished lines would miss. The path at its end runs up to the end of the text, so its mask has
  // no white space to stop at.
  text += "WARN java.lang.OutOfMemoryError at C:\\Users\\kim\\x";
  testing_support::write_file(folder / "latest.log", text);
  auto from_file = analyze_file(folder / "latest.log");
  ASSERT_TRUE(from_file) << from_file.error();
  auto whole = analyze_log_text(text);
  // The memory line is the last in the file but comes first, since findings follow the rule table
  // also if the text was read in pieces.
  EXPECT_EQ(ids(*from_file), (std::vector<std::string>{"out_of_memory-0", "performance-1"}));
  ASSERT_EQ(from_file->size(), whole.size());
  // Indexing both lists is valid because the ASSERT above has shown that they have the same size.
  for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_EQ((*from_file)[i].relatedLines, whole[i].relatedLines);
  EXPECT_EQ(whole[0].relatedLines, std::vector<std::string>{R"(WARN java.lang.OutOfMemoryError at C:\Users\<사용자>\...)"});

  // Chat in a legacy code page (CP949) at the start and far into the file reads as U+FFFD, and the
  // diagnosis goes on: the findings are those of the text with U+FFFD in place.
  // "<김> 안녕"; "\xc8\xb3" happens to be well-formed (U+0233).
  const std::string cp949 = "<\xb1\xe8> \xbe\xc8\xb3\xe7";
  // Puts the bytes that are not UTF-8 in two places: in an INFO line at the very beginning, and in
  // a matching line after the 9 MiB. The first must not stop the reading, and the second must
  // reach the user in a form that can be shown. The line feed in the middle is needed because
  // `text` ends without one.
  const std::string legacy_text = "[9:00:00] [Server thread/INFO]: " + cp949 + "\n" + text + "\n" +
                                  "[9:00:01] [Server thread/WARN]: Can't keep up! " + cp949 + "\n";
  testing_support::write_file(folder / "latest.log", legacy_text);
  auto legacy = analyze_file(folder / "latest.log");
  ASSERT_TRUE(legacy) << legacy.error();
  // The file holds the raw bytes, while the text in memory is sanitized first. Equal results mean
  // that reading a file includes this replacement, and that it happens the same way at the edges
  // of the pieces.
  EXPECT_EQ(kept_by(*legacy), kept_by(analyze_log_text(utf8::sanitize(legacy_text))));
  ASSERT_EQ(ids(*legacy), (std::vector<std::string>{"out_of_memory-0", "performance-1"}));
  // Traces the replacement byte by byte. Neither of the two bytes between the angle brackets is
  // valid, so each becomes U+FFFD. Of the next four the first and the last are replaced, and the
  // middle two form one valid character, U+0233. The line is the last of the performance finding,
  // which works because the big text has fewer than eight matching lines before it.
  EXPECT_EQ((*legacy)[1].relatedLines.back(), "[9:00:01] [Server thread/WARN]: Can't keep up! <\uFFFD\uFFFD> \uFFFD\u0233\uFFFD");
  fs::remove_all(folder);
}

// What the diagnosis keeps, found the plain way: the whole text masked, every line tried against
// every rule's pattern, the entries read from every line that may begin one, Paper's watchdog
// lines by what stands before them, then the fallback words; each finding as its id and its lines.
std::vector<std::pair<std::string, std::vector<std::string>>> plain_findings(std::string_view text) {
  // The table's order decides the order of findings and the numbers in their ids, so rules are
  // handled by their index below.
  const auto& rules = diagnostics::diagnostic_rules();
  // Turns a rule's id into its index in the table. An id that is not in the table would give the
  // table's size, which is no valid index, so renaming one of the five rules used here has to be
  // followed in the next lines.
  auto index_of = [&](std::string_view id) {
    return static_cast<std::size_t>(std::ranges::find(rules, id, &diagnostics::DiagnosticRule::id) - rules.begin());
  };
  const std::size_t port = index_of("port_conflict"), java = index_of("java_version"), plugin = index_of("plugin_error"),
                    mod = index_of("mod_conflict"), performance = index_of("performance");
  std::vector<common::Regex> patterns;
  // Compiles each rule's whole pattern without regard to case. The real analysis first looks for
  // fixed phrases and tries a pattern afterwards; leaving that step out here is what makes the
  // comparison able to find a phrase that misses a match. The dereference needs each pattern to
  // compile.
  for (const auto& rule : rules) patterns.push_back(*common::Regex::compile("(?i)" + std::string(rule.pattern)));
  auto compile = [](std::string_view pattern) { return *common::Regex::compile("(?i)" + std::string(pattern)); };
  // Wordings with a role beyond their rule: the end of a start, the two headers of a watchdog, the
  // lines inside its dump, a client's class on a server, and an address that the machine lacks.
  // They repeat wording that the diagnosis knows too, so a change there must be carried over to
  // here.
  const common::Regex done = compile("Done \\(.*\\)! For help, type "), stopped = compile("The server has stopped responding!"),
                      early = compile("The server has not responded for .* seconds! Creating thread dump"),
                      dump = compile("Server thread dump \\(Look for plugins here|Current Thread: Server thread"),
                      client_class = compile("Cannot load (class|package) .* in environment type |Attempted to load class .* "
                                             "for invalid (dist|side) "),
                      foreign_address = compile("Can(not|'t) assign requested address");
  // Searched for as they stand, with their case, unlike the rules' patterns. That is why they are
  // plain strings and not part of the list of regexes.
  const std::vector<std::string_view> fallback_words = {"ERROR", "WARN", "Exception", "Caused by",
                                                        "Error occurred during initialization of VM"};
  // Words that let a line begin an entry although no fallback word is in it.
  // "java.lang.NoSuchMethodError: x" has neither "ERROR" nor "Exception", but its trace can name a
  // plugin or mod.
  const std::vector<std::string_view> entry_words = {"NoSuchMethodError", "NoClassDefFoundError", "AbstractMethodError",
                                                     "IncompatibleClassChangeError", "InjectionError"};

  // Each line: where it begins, and its masked text without its line end.
  std::vector<std::size_t> starts;
  std::vector<std::string> lines;
  // Cuts the text at line feeds. "a\r\nb\r" gives "a" and "b\r": a CR belongs to the line end only
  // if a line feed follows it, so the one at the end of the text stays. A text that ends in a line
  // feed has no empty line after it, and an empty text has no lines. Lines are masked one by one,
  // so a mask cannot reach into the next line, and `starts` keeps the offsets in the unmasked
  // text.
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t feed = text.find('\n', begin);
    std::string_view line = text.substr(begin, feed == std::string_view::npos ? std::string_view::npos : feed - begin);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    starts.push_back(begin);
    lines.push_back(mask_log_text(line));
    if (feed == std::string_view::npos) break;
    begin = feed + 1;
  }
  auto line_at_offset = [&](std::size_t at) {
    return static_cast<std::size_t>(std::ranges::upper_bound(starts, at) - starts.begin()) - 1;
  };
  auto holds_any = [](std::string_view line, const std::vector<std::string_view>& words) {
    return std::ranges::any_of(words, [&](std::string_view word) { return line.find(word) != std::string_view::npos; });
  };

  // The entries, and the lines that name their plugin or mod.
  struct Entry {
    // A half-open range of line numbers: `past` is the line after the entry's last.
    std::size_t first = 0, past = 0;  // lines
    // True if the entry belongs to a plugin, by its logger's prefix or by the owner of the frame
    // at fault. It says nothing yet about a bind failure in it; that is looked up separately.
    bool plugin_bind = false;
  };
  std::vector<Entry> entries;
  // For each rule the lines that name the plugin or mod. They are shown before the lines that
  // merely matched, and may hold the same line more than once.
  std::vector<std::vector<std::size_t>> named(rules.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines inside an entry do not begin another one. Without this, the exception line beneath a
    // headline would be read again as an entry of its own and would name its frame a second time.
    if (!entries.empty() && i < entries.back().past) continue;
    auto entry = diagnostics::read_entry(text, starts[i]);
    // The entry is read from the unmasked text, but whether its first line is worth an entry is
    // judged on the masked line, since that is what the user sees. A line with no fallback word,
    // no entry word and no rule's pattern is passed over even if a trace follows it.
    if (!entry || !(holds_any(lines[i], fallback_words) || holds_any(lines[i], entry_words) ||
                    std::ranges::any_of(patterns, [&](const auto& p) { return p.matches_anywhere(lines[i]); }))) {
      continue;
    }
    const auto reading = diagnostics::read_trace(*entry);
    // A prefix is enough to make an entry a plugin's, also if its trace has no frame of the
    // plugin, as with a web server whose failure shows JDK frames alone.
    Entry kept{i, i + entry->lines.size(),
               diagnostics::plugin_prefix(lines[i]) || (reading.culprit && reading.owner == diagnostics::Owner::plugin)};
    // The entry's lines are the text's lines that follow its first.
    for (std::size_t n = 0; n < entry->lines.size(); ++n) EXPECT_EQ(line_at_offset(entry->lines[n].at), i + n);
    entries.push_back(kept);
    std::vector<std::size_t> named_rules;
    // A failure that the trace itself proves, such as a linkage error, needs no matching sentence.
    // Its owner picks the rule: plugin if the frame belongs to a plugin, and mod otherwise.
    if (reading.failure != diagnostics::TraceReading::Failure::none) {
      named_rules.push_back(reading.owner == diagnostics::Owner::plugin ? plugin : mod);
    }
    // If the trace shows a frame at fault and the headline matches the plugin or mod rule, that
    // frame is added to the finding. A headline about a client's class or about Java is kept away
    // from the mod rule, as both are decided elsewhere. "Command exception: /shop buy" matches
    // neither rule, which is why its finding shows the matching line beneath it and no frame.
    for (std::size_t r : {plugin, mod}) {
      if (reading.culprit &&
          (r != mod || (!client_class.matches_anywhere(lines[i]) && !patterns[java].matches_anywhere(lines[i]))) &&
          patterns[r].matches_anywhere(lines[i])) {
        named_rules.push_back(r);
      }
    }
    bool binds = false;
    // Looks at every line of the entry, since the bind failure usually stands in the exception or
    // a cause and not in the headline. Together with a plugin as owner it makes the entry a plugin
    // failure, although its headline may match no rule.
    for (std::size_t n = kept.first; n < kept.past; ++n) binds = binds || patterns[port].matches_anywhere(lines[n]);
    if (kept.plugin_bind && binds) named_rules.push_back(plugin);
    // Picks the line to show beside the headline. A failure of the trace's own says which line
    // names it, be it a frame or a cause; otherwise it is the frame at fault, if there is one.
    std::optional<std::size_t> naming =
        reading.failure != diagnostics::TraceReading::Failure::none ? std::optional(reading.naming_line) : reading.culprit;
    // Goes over the rules and not over named_rules, because that list may hold one rule twice, for
    // instance from the trace and again from the headline. The naming line is a position within
    // the entry, so `i` is added; position 0 is the headline, which has been added already.
    for (std::size_t r = 0; r < rules.size(); ++r) {
      if (std::ranges::find(named_rules, r) == named_rules.end()) continue;
      named[r].push_back(i);
      if (naming && *naming > 0) named[r].push_back(i + *naming);
    }
  }

  // For each rule the lines that match its pattern and were not moved to another rule. Some
  // matches are put aside first, since whether they count depends on lines that come later in the
  // log.
  std::vector<std::vector<std::size_t>> kept(rules.size());
  std::vector<std::string> fallback;
  // Both the first and the last completed start are needed: an early watchdog header counts after
  // the first, and a client's class counts after the last.
  std::optional<std::size_t> first_done, first_header, last_done;
  std::vector<std::size_t> plugin_ports, probes, headers, mod_headers;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    for (std::size_t r = 0; r < rules.size(); ++r) {
      if (!patterns[r].matches_anywhere(line)) continue;
      // A line on a bind failure is a plugin's if it has a logger's prefix or lies within a
      // plugin's entry. It then counts for the plugin rule, and the port rule gets it at the end
      // if the server's own port had no trouble.
      bool plugins = r == port && (diagnostics::plugin_prefix(line) || std::ranges::any_of(entries, [&](const Entry& e) {
                                     return e.plugin_bind && e.first <= i && i < e.past;
                                   }));
      // An address that the machine lacks is the plugin's setting and no taken port, so such a
      // line is not remembered for the port finding. It still counts as the plugin's failure
      // below.
      if (plugins && !foreign_address.matches_anywhere(line)) plugin_ports.push_back(i);
      // A line of the Java rule's is no mod's; a loader's report header only beside a mod's own line.
      if (r == mod && patterns[java].matches_anywhere(line)) continue;
      // The order of the branches matters: a client's class is put aside first, then a report's
      // header, and what remains counts at once. Both lists are settled after the loop, when the
      // last start and the mods' own lines are known.
      if (r == mod && client_class.matches_anywhere(line)) {
        probes.push_back(i);
      } else if (r == mod && diagnostics::is_mod_report_header(line)) {
        mod_headers.push_back(i);
      } else {
        // Files the line under its rule, or under the plugin rule if the port is a plugin's. For
        // "[BlueMap] ... Address already in use" the line goes to the plugin rule here and also
        // stands in plugin_ports, which in the end gives the two findings that
        // APluginsOwnListenerThatCannotBind expects.
        kept[plugins ? plugin : r].push_back(i);
      }
    }
    if (done.matches_anywhere(line)) last_done = i;
    // A dump whose main thread stalls in a plugin's code: its header, its line and the culprit frame.
    if (line.find("Current Thread: Server thread") != std::string::npos) {
      // Reads the frames that follow the main thread's line. The thread's line counts for nothing
      // by itself after a header; it is a plugin's code on the stack that makes the stall
      // evidence, also during the start.
      const auto reading = diagnostics::read_dump(text, starts[i]);
      if (reading.culprit && reading.owner == diagnostics::Owner::plugin) {
        std::vector<std::size_t> shown;
        // The nearest header before the dump, if the log has one. A log may begin in the middle of
        // a dump, and then the thread's line and the frame have to do.
        if (!headers.empty()) shown.push_back(headers.back());
        shown.push_back(i);
        // The performance rule gets the header and the thread's line. The copy is made before the
        // frame is added, so the frame is shown by the plugin finding alone.
        kept[performance].insert(kept[performance].end(), shown.begin(), shown.end());
        // The frame at fault is a view into `text`, so the difference of the two pointers is its
        // offset. This holds only as long as read_dump is given this very text and not a copy.
        shown.push_back(line_at_offset(static_cast<std::size_t>(reading.culprit->data() - text.data())));
        named[plugin].insert(named[plugin].end(), shown.begin(), shown.end());
      }
    }
    if (early.matches_anywhere(line) || stopped.matches_anywhere(line)) headers.push_back(i);
    // The five checks depend on their order. An early header is tested before first_done is set,
    // so a line that holds both does not count as being after the start. In the same way a line of
    // a dump is tested before first_header is set: it counts by itself only where no header came
    // before it, which is the case of a log that begins inside a dump.
    if (early.matches_anywhere(line) && first_done) kept[performance].push_back(i);
    if (dump.matches_anywhere(line) && !first_header) kept[performance].push_back(i);
    if (done.matches_anywhere(line) && !first_done) first_done = i;
    if ((early.matches_anywhere(line) || stopped.matches_anywhere(line)) && !first_header) first_header = i;
    // The limit is applied while collecting, so the first lines win here as well. The fallback is
    // gathered for each log and used only if no rule has anything to show.
    if (fallback.size() < diagnostics::kMaxRelatedLines && holds_any(line, fallback_words)) fallback.push_back(line);
  }
  // A client's class counts where no start followed it; a plugin's port where the server's was free.
  for (std::size_t i : probes) {
    if (!last_done || i > *last_done) kept[mod].push_back(i);
  }
  // Must come after the probes are settled, because they may fill kept[mod], and a header counts
  // beside a mod's line. If the Java rule is the only one with evidence, the headers are dropped;
  // if it has none, they count by themselves.
  if (kept[java].empty() || !kept[mod].empty() || !named[mod].empty()) std::ranges::copy(mod_headers, std::back_inserter(kept[mod]));
  // The server's own failure takes precedence: with one, the plugin's lines are left out of the
  // port finding, and without one they become its content.
  if (kept[port].empty()) kept[port] = plugin_ports;
  // These three lists were filled from several places and are out of order, for example a header
  // that is added after later lines. The port and Java lists were filled in the order of the log
  // and need no sorting.
  for (std::size_t r : {plugin, mod, performance}) {
    std::ranges::sort(kept[r]);
    std::ranges::stable_sort(named[r]);
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (std::size_t r = 0; r < rules.size(); ++r) {
    std::vector<std::size_t> shown;
    for (const auto* list : {&named[r], &kept[r]}) {
      for (std::size_t i : *list) {
        if (shown.size() < diagnostics::kMaxRelatedLines && std::ranges::find(shown, i) == shown.end()) shown.push_back(i);
      }
    }
    std::vector<std::string> texts;
    for (std::size_t i : shown) texts.push_back(lines[i]);
    // The size of `out` before the insertion is the number of findings in front of this one, so
    // the numbers have no gaps where a rule found nothing.
    if (!texts.empty()) out.emplace_back(fmt::format("{}-{}", rules[r].id, out.size()), texts);
  }
  if (out.empty() && !fallback.empty()) out.emplace_back("unknown-0", fallback);
  return out;
}

// Lines made of pieces that hit and nearly hit the rules, the fallback words and the masks: phrases
// in mixed case, broken by a line feed or a changed letter, hidden by a mask, the Unicode letters
// that case folding makes one with "k" and "s", Korean text, ill-formed bytes, CR LF, and long lines;
// and the pieces of entries: exception lines, frames of plugins, mods and servers, causes, plugin
// prefixes, Paper's watchdog.
std::string crafted_log(std::mt19937& random, std::size_t lines, bool well_formed) {
  // Drawn at random and joined without separators, so that pieces form whole phrases, near misses
  // and overlaps. A phrase hidden in a masked value, such as "token=EULA", tests that rules see
  // the masked text. Some literals are split after an escape, as in "\xAA" "eep", because the
  // letter e is a hex digit and would otherwise be read as a part of the escape.
  const std::vector<std::string> pieces = {
      "[12:00:00] [Server thread/INFO]: ", "Player joined the game", "Address already in use", "BIND FAILED",
      "bind faile", "UnsupportedClassVersionError", "compiled by a more recent version", "java.lang.OutOfMemoryError",
      "Java Heap Space", "gc overhead limit exceeded", "Failed to load plugin", "could not LOAD plugin",
      "Error occurred while enabling", "Missing required mod", "Incompatible mod set", "Mod loading error", "MiXiN",
      "mixi", "n", "EULA", "eul", "eula.txt", "eula\ntxt", "Can't keep up!", "Can't keep up", "server overloaded",
      "\xE2\x84\xAA", "Can't \xE2\x84\xAA" "eep up!", "\xC5\xBF" "erver overloaded", "ERROR", "Error", "WARN", "Warn",
      "Exception", "Caused by", "Caused\nby", "10.0.0.1", "1.2.3.4.5", "token=EULA", "password=Mixin", "secret=x",
      "/home/Mixin/server.jar", "/home/kim", "C:\\Users\\Mixin\\x", "c:\\users\\kim", "플레이어 접속", "서버 과부하",
      "\r", "\r\n", "\n", "\n", " ", "x", "", "uP!", "p!", "oad", "dd", "xc", "RR", "WA", "Ca",
      // the loaders' and servers' own wordings, their pieces and near misses
      "Cannot assign requested address", "can't ASSIGN requested address", "Can assign requested address",
      "Unsupported Java detected", "requires running the server with Java", "AppClassLoader cannot be cast to ",
      "class ", "java.net.URLClassLoader", "requires version ", "requires ", " of ", "java", "java, ", "java.base", "'Java' (java)", " (java)",
      "depends ", "depends on ", "'java", "Could not reserve enough space for ", "8388608KB ", "object heap",
      "Could not load '", "' in folder '", "' in '", "UnknownDependencyException", "InvalidPluginException",
      "InvalidDescriptionException", "Mixin apply failed", "Mixin apply for mod ", "failed", "MixinApplyError",
      "InvalidMixinException", "MixinTransformerError", "mixin.transformer.throwables", "mixin.transformer.MixinProcessor",
      "Mixin transformation of ", "Missing or unsupported mandatory dependencies", "Mod ID: '", "', ", "Actual version: '",
      "MissingModsException", "Missing Mods:", "Incompatible mods found!", ", which is missing!", "which is missing",
      "Error occurred during initialization of VM", "error occurred during initialization of vm", "C:/Users/Mixin/x",
      "/C:/Users/kim", "union:/C:/Users/EULA/a.jar", "/Users/Mixin/x", "jei@[4.14.3.242,)", "[/10.1.2.3:5]", "(1.2.3.4)",
      "FAILED TO BIND TO PORT", "failed to bind", "Can't bind to ", "Could not bind to host ", "os::commit_memory(", ") failed",
      "insufficient memory for the Java Runtime Environment", "Native memory allocation (mmap) failed", "(malloc)",
      "Error loading plugin", "(required by ", ") is unavailable", "Can't create ", "module for ", "plugin", "Mod ",
      " requires ", " or above", " between ", "any", "Currently, ", " is not installed", " only supports ",
      "The server has stopped responding!", "The server has not responded for", "A single server tick took ", " seconds",
      "Watchdog (Watching Server)", "Description: Watching Server", "of mod '", "'Minecraft' (minecraft)",
      ", but only the wrong version", "but only a different version is present", "SPONGE PLUGINS FAILED TO LOAD",
      "The following plugins ", "are missing dependencies", "Loading errors encountered", " and cannot be loaded",
      "java.lang.NoSuchMethodError: ", "java.lang.NoClassDefFoundError: com/example/Lib", "ClassNotFoundException: ",
      "java.lang.IllegalStateException", "Exception in thread \"main\" ", "org.spongepowered.asm.mixin.Foo: ",
      "lithium.mixins.json:A", "[12:00:00 WARN]: [Shop] ", "12:00:00 [WARNING] [Shop] ", "[12:00:00 ERROR] [shop]: ",
      "Could not pass event ", " to ", "Task #12 for Shop generated an exception", "Failed to bind to address",
      "Done (1.0s)! For help, type \"help\"", "The server has not responded for 10 seconds! Creating thread dump",
      "Server thread dump (Look for plugins here before reporting to Paper!):", "Current Thread: Server thread",
      "You need to agree to the EULA", "Baubles-1.7.10-1.0.1.10.jar", "at ", "(", ": ",
      "Attempted to load class net/minecraft/client/Minecraft for invalid dist DEDICATED_SERVER",
      "Cannot load class net.minecraft.class_310 in environment type SERVER", "[12:00:00 INFO]: [geyser] ",
      "\xE5\x9C\xB0\xE5\x9D\x80\xE5\xB7\xB2\xE5\x9C\xA8\xE4\xBD\xBF\xE7\x94\xA8", "Please accept the Minecraft EULA",
      "There are unidentified mappings in this world", "NeoForge detected missing registry entries",
      " conflicts with any version of mod 'A' (a), which is present with the following version: 1!",
      "\tPID: 21 | Suspended: false", "\tStack:"};
  // What a line of a trace begins with.
  const std::vector<std::string> trace_pieces = {
      "\tat com.example.shop.A.run(A.java:1)", "\tat net.minecraft.server.MinecraftServer.tick(MinecraftServer.java:2)",
      "\tat net.minecraft.world.Level.handler$zza000$lithium$tick(Level.java:3)",
      "\tat org.bukkit.craftbukkit.scheduler.CraftTask.run(CraftTask.java:4)",
      "\tat net.minecraftforge.eventbus.EventBus.post(EventBus.java:5)", "\tat java.base/java.lang.Thread.run(Thread.java:6)",
      "[12:00:00 WARN]: \tat com.example.B.c(B.java:7)", "Caused by: ", "Caused by: java.lang.NoSuchMethodError: x",
      "Suppressed: java.lang.Error", "\t... 12 more", "\t... 3 common frames omitted", "\tat ",
      // a watchdog dump's frames
      "\t\tjava.net.SocketInputStream.read(SocketInputStream.java:171)", "[12:00:00 ERROR]: \t\tcom.example.shop.A.run(A.java:1)",
      "\t\tShop.jar//com.example.shop.B.c(B.java:2)", "\t\torg.bukkit.craftbukkit.scheduler.CraftTask.run(CraftTask.java:4)",
      "\t\tnet.minecraft.server.MinecraftServer.tick(MinecraftServer.java:2)",
      "\tat net.minecraft.world.Level.handler$zza000$arclight$tick(Level.java:3)"};
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    // Up to five pieces make a line, and none is possible too, which gives blank lines that end an
    // entry. A piece may itself contain a line feed, so `lines` is a measure of size and not the
    // exact number of lines.
    std::size_t count = random() % 6;
    // One line in four begins like a line of a trace. Chance then puts frames after headlines
    // often enough for read_entry to find entries, and also frames with nothing in front of them.
    if (random() % 4 == 0) text += trace_pieces[random() % trace_pieces.size()];
    for (std::size_t k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
    // One line in 200 gets between 40,000 and 69,999 letters of filler and another piece after it,
    // so a match can stand very far from the beginning of its line.
    if (random() % 200 == 0) text += std::string(40'000 + random() % 30'000, 'a') + pieces[random() % pieces.size()];
    // Neither byte can be part of valid UTF-8 here: 0xFF does not occur in it, and 0xC5 needs a
    // continuation byte but is followed by the line end.
    if (!well_formed && random() % 50 == 0) text += "\xff\xc5";
    text += random() % 4 == 0 ? "\r\n" : "\n";
  }
  if (random() % 2) text += pieces[random() % pieces.size()];  // a last line without a line feed
  return text;
}

// Holds the fast analysis to the plain scan. A failure shows the round, and since the generator
// starts from a fixed seed, the same build makes the same logs again. The expected value is no
// absolute truth: a mistake made alike in both implementations passes here, and the tables above
// are what catches it.
TEST(LogDiagnosis, KeepsWhatAPlainScanOfTheWholeTextKeeps) {
  // One generator runs through the whole test, so each log depends on those drawn before it. A
  // change to the pieces or to the number of draws gives different logs in the rounds that follow.
  std::mt19937 random(43);
  for (int round = 0; round < 60; ++round) {
    // Few lines keep the first-eight limits from hiding a fault; many reach them.
    const std::string text = crafted_log(random, round % 3 == 0 ? 400 : 40, round % 5 != 0);
    // Rounds divisible by 3 have 400 lines and the others 40. Rounds divisible by 5, twelve of the
    // 60, also contain ill-formed bytes, which both sides receive unchanged.
    EXPECT_EQ(kept_by(analyze_log_text(text)), plain_findings(text)) << "round " << round;
  }

  // Read from a file in pieces and scanned on several threads, with lines on both sides of the
  // pieces' ends.
  const fs::path folder = testing_support::make_temp_dir("quellorin-diagnosis");
  for (int round = 0; round < 5; ++round) {
    // Far apart, and close enough that pieces end inside entries.
    const std::size_t gap = round < 3 ? 90'000 : 2'000;
    std::string text;
    while (text.size() < (3u << 20)) {
      // Between one and twelve lines at a time. These are well formed, as the plain scan gets the
      // text itself and not the file, and reading a file replaces ill-formed bytes. If the part
      // ends without a line feed, the filler that follows becomes a continuation of its last line.
      text += crafted_log(random, 1 + random() % 12, true);
      text += std::string(random() % gap, 'z') + "\n";
      // An entry longer than a piece.
      if (round == 4 && text.size() > (1u << 20) && text.size() < (1u << 20) + 100'000) {
        // Adds an entry of about 1.28 million bytes: 40,000 frames of 32 bytes each. The text is
        // then beyond the window of sizes that the condition allows, so this happens at most once
        // in the round. The frames are the server's, and the plugin's frame is the first, so the
        // reading has to keep it while the entry runs on.
        text += "[12:00:00 ERROR]: x\njava.lang.NoSuchMethodError: y\n\tat com.example.shop.A.run(A.java:1)\n";
        for (int i = 0; i < 40'000; ++i) text += "\tat net.minecraft.A.b(A.java:1)\n";
      }
    }
    testing_support::write_file(folder / "latest.log", text);
    auto from_file = analyze_file(folder / "latest.log");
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
      // Gathers the distinct letters of the patterns. Letters of escapes such as \S are taken
      // along, which can only make the check stricter. The cast is needed because a pattern may
      // hold bytes above 0x7F, and isalpha is undefined for negative values.
      if (std::isalpha(static_cast<unsigned char>(c)) && letters.find(c) == std::string::npos) letters += c;
    }
    // What the quick search reads from each alternative: ASCII text long enough to be rare, which
    // masking cannot make (its constants begin with "<" and end in ">" or "...").
    for (const std::string& phrase : diagnostics::fixed_phrases(rule.pattern)) {
      // A shorter phrase would occur in so many lines that searching for it first would save
      // little. An alternative that leaves no run of at least four bytes therefore has to be
      // worded differently.
      EXPECT_GE(phrase.size(), 4u) << rule.pattern;
      // (or the JVM's text in a language whose letters have no case, as "地址已在使用")
      EXPECT_TRUE(std::ranges::all_of(phrase, [](char c) {
        return (c >= 0x20 && c < 0x7f && c != '<' && c != '>') || static_cast<unsigned char>(c) >= 0x80;
      })) << phrase;
      // Masked paths end in "/..." or "\...", so a phrase that began with one of these signs could
      // start inside a mask and match text that the log itself never had.
      EXPECT_FALSE(phrase.starts_with('.') || phrase.starts_with('/') || phrase.starts_with('\\')) << phrase;
    }
  }
  std::string every_character;
  // Puts every character from U+0080 upwards into one text, about 1.1 million of them. The
  // surrogates are skipped, because they are not characters and have no valid form in UTF-8. ASCII
  // is left out since the quick search handles its two cases by itself.
  for (std::uint32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) utf8::append(every_character, c);
  }
  // A class of all the letters without regard to case matches whatever the regex library folds to
  // one of them. The text holds no ASCII, so the matches are exactly the foreign characters that
  // the quick search has to know.
  auto pattern = common::Regex::compile("(?i)[" + letters + "]");
  ASSERT_TRUE(pattern);
  std::vector<std::string> folding;
  common::MatchSteps steps(*pattern, every_character);
  while (auto match = steps.next()) folding.emplace_back(every_character.substr(match->begin, match->end - match->begin));
  // Matches come in the order of the code points: the long s, U+017F, and then the Kelvin sign,
  // U+212A. They fold to "s" and "k". If this list ever grows, the quick search would miss lines
  // that the full pattern matches, so it has to learn the new character first.
  EXPECT_EQ(folding, (std::vector<std::string>{"\xC5\xBF", "\xE2\x84\xAA"}));
}

// Which log is read: latest.log, or the console log of the last start where that is newer or
// latest.log is missing.
TEST(LogDiagnosisCommands, ReadsTheConsoleLogOfALaterStart) {
  testing_support::RuntimeHome home;
  const fs::path folder = home.add_server("alpha", "done\n").path;
  const fs::path latest = folder / "logs" / "latest.log";
  const fs::path console = folder / "logs" / "quellorin-console.log";
  // Taken once, so the ages of both files in all rows are measured from the same moment and their
  // order cannot depend on how long the test runs.
  const auto now = fs::file_time_type::clock::now();
  struct Case {
    std::optional<int> latest_age_s, console_age_s;  // none: no such file
    std::string id;
  };
  // The two files hold different problems, the EULA in latest.log and the overload in the console
  // log, so the id tells which one was read. Without both there is a finding of its own and not an
  // error. In the last row the console log is there but older, and latest.log is used.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "missing-latest-log"},
      {60, std::nullopt, "eula-0"},
      {std::nullopt, 60, "performance-0"},
      {3600, 60, "performance-0"},
      {60, 3600, "eula-0"},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // Removes what the row before left, or a row without a file would find the old one. The
    // overload with an error code does not throw, and its result is not needed, because the file
    // may be missing already.
    fs::remove(latest, ec);
    fs::remove(console, ec);
    if (c.latest_age_s) {
      testing_support::write_file(latest, "[12:00:00] [Server thread/INFO]: You need to agree to the EULA\n");
      // The time is set after the writing, which would otherwise replace it with the current one.
      fs::last_write_time(latest, now - std::chrono::seconds(*c.latest_age_s));
    }
    if (c.console_age_s) {
      testing_support::write_file(console, "[12:00:00] [Server thread/WARN]: Can't keep up!\n");
      fs::last_write_time(console, now - std::chrono::seconds(*c.console_age_s));
    }
    auto findings = diagnostics::analyze_latest_log("alpha");
    ASSERT_TRUE(findings) << findings.error();
    EXPECT_EQ(ids(*findings), std::vector<std::string>{c.id}) << c.latest_age_s.value_or(-1) << " " << c.console_age_s.value_or(-1);
  }
}

// A real start that failed before the server's logger ran: the JVM's own lines are diagnosed, not
// the latest.log of an earlier run.
TEST(LogDiagnosisThroughTheDriver, DiagnosesAStartThatNeverWroteLatestLog) {
  // Declared before the driver, so it is destroyed after it: the home outlives the session that
  // works in it.
  testing_support::RuntimeHome home;
  const fs::path folder = home.add_server("beta",
                                          "eprint Error occurred during initialization of VM\n"
                                          "eprint Could not reserve enough space for 8388608KB object heap\n"
                                          "exit 1\n")
                              .path;
  const fs::path latest = folder / "logs" / "latest.log";
  // A healthy log of an earlier run, set back by an hour. It contains no problem, so if the
  // command read this file the result would be empty and the check for exactly one finding would
  // fail.
  testing_support::write_file(latest, "[11:00:00] [Server thread/INFO]: Done (1.0s)! For help, type \"help\"\n");
  fs::last_write_time(latest, fs::file_time_type::clock::now() - std::chrono::hours(1));
  testing_support::HeadlessSession driver;
  auto started = driver.wait_for_reply(driver.call("start_server", R"({"serverId":"beta"})"));
  ASSERT_TRUE(started);
  ASSERT_TRUE(json::parse(*started).contains("reply")) << *started;
  // The reply to start_server comes before the process has ended, so the test waits for the status
  // event; diagnosing earlier could find the output incomplete. The parse is told not to throw,
  // and a line that is not JSON is then no object and is passed over. Either final status is
  // accepted, since the point is that the server is no longer running.
  auto ended = driver.wait_for_line([](const std::string& line) {
    auto event = json::parse(line, nullptr, false);
    if (!event.is_object() || event.value("event", "") != "server-status") return false;
    const auto& payload = event["payload"];
    const std::string status = payload.value("status", "");
    return payload.value("serverId", "") == "beta" && (status == "stopped" || status == "error");
  });
  ASSERT_TRUE(ended) << driver.error_output();
  auto reply = driver.wait_for_reply(driver.call("analyze_latest_log", R"({"serverId":"beta"})"));
  ASSERT_TRUE(reply);
  auto findings = json::parse(*reply)["reply"];
  ASSERT_EQ(findings.size(), 1u) << *reply;
  EXPECT_EQ(findings[0]["id"], "out_of_memory-0");
  // The replaced solution, to lower the memory, arrives through the command too. It shows that the
  // wording is taken from the console output and not just the rule's default text.
  EXPECT_EQ(findings[0]["solution"], "RAM 설정을 낮추거나 64비트 Java를 사용하세요.");
  // The first line that the JVM printed is missing here on purpose: it is a word of the general
  // finding, which gives way as soon as a rule matches.
  EXPECT_EQ(findings[0]["relatedLines"], json::array({"Could not reserve enough space for 8388608KB object heap"}));
  EXPECT_EQ(driver.finish(), 0);
}

// The commands, through the headless driver.
TEST(LogDiagnosisThroughTheDriver, ReadsTheLatestLogAndReportsInsideCrashReportsOnly) {
  testing_support::RuntimeHome home;
  ServerInstance server = home.add_server("alpha", "done\n");
  const fs::path folder = server.path;
  testing_support::HeadlessSession driver;
  // Sends a command for the server "alpha" and waits for its answer. If no answer comes, it
  // returns an object with "error", so the test goes on and the next check shows what is missing.
  // The callers' `auto` copies the element they pick from the returned temporary, so nothing
  // refers to it afterwards.
  auto call = [&](const std::string& command, json args) {
    args["serverId"] = "alpha";
    auto line = driver.wait_for_reply(driver.call(command, args.dump()));
    return line ? json::parse(*line) : json{{"error", "no reply"}};
  };

  // A server that has not written a log yet is answered with a finding that explains it and has no
  // lines, not with an error. This has to run before the log is written below.
  auto missing = call("analyze_latest_log", json::object())["reply"];
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0]["id"], "missing-latest-log");
  EXPECT_EQ(missing[0]["type"], "missing_file");
  EXPECT_EQ(missing[0]["severity"], "낮음");
  EXPECT_EQ(missing[0]["relatedLines"], json::array());

  testing_support::write_file(folder / "logs" / "latest.log",
                              "[12:00:00] [Server thread/INFO]: Starting\r\n"
                              "[12:00:01] [Server thread/WARN]: **** FAILED TO BIND TO PORT! Address already in use\r\n");
  // The WARN line has two wordings of the port rule, and still appears once in one finding. Its CR
  // LF is gone in the reply.
  auto latest = call("analyze_latest_log", json::object())["reply"];
  ASSERT_EQ(latest.size(), 1u);
  EXPECT_EQ(latest[0]["id"], "port_conflict-0");
  EXPECT_EQ(latest[0]["relatedLines"],
            json::array({"[12:00:01] [Server thread/WARN]: **** FAILED TO BIND TO PORT! Address already in use"}));

  // Must stand before the reports are written, as it tests the answer for a server that has no
  // such folder yet.
  EXPECT_EQ(call("analyze_crash_report", {{"reportPath", "crash.txt"}})["error"], "crash-reports 폴더를 찾을 수 없습니다.");
  const fs::path reports = folder / "crash-reports";
  testing_support::write_file(reports / "old" / "crash-2024.txt", "java.lang.OutOfMemoryError: Java heap space\n");
  // The length 10 is the four bytes of the legacy text plus the six of " ERROR". The word in ASCII
  // makes the line reach the general finding, so that the replaced bytes can be seen in the reply.
  testing_support::write_file(reports / "legacy.txt", std::string("\xbf\xc0\xb7\xf9 ERROR", 10));  // "오류" in CP949
  testing_support::write_file(folder / "outside.txt", "ERROR outside\n");
  auto nested = call("analyze_crash_report", {{"reportPath", "old/crash-2024.txt"}});
  ASSERT_TRUE(nested.contains("reply")) << nested;
  EXPECT_EQ(nested["reply"][0]["id"], "out_of_memory-0");
  // An absolute path is accepted if it lies inside the folder, and gives the same findings as the
  // relative one.
  auto absolute = call("analyze_crash_report", {{"reportPath", (reports / "old" / "crash-2024.txt").string()}});
  EXPECT_EQ(absolute["reply"], nested["reply"]);

  const std::string inside_only = "서버의 crash-reports 폴더 안에 있는 파일만 분석할 수 있습니다.";
  // Five ways to name something that is no file inside the folder: a climb out of it, an absolute
  // path outside, the folder itself as "." and by its full path, and a folder beneath it. All get
  // the same message, and the text of outside.txt is not read into a reply.
  for (const std::string& path : {std::string("../outside.txt"), (folder / "outside.txt").string(), std::string("."),
                                  reports.string(), std::string("old")}) {
    EXPECT_EQ(call("analyze_crash_report", {{"reportPath", path}})["error"], inside_only) << path;
  }
  // A path that stays inside the folder but leads to no file has a message of its own, so the user
  // can tell a report that is gone from a path that is not allowed.
  EXPECT_EQ(call("analyze_crash_report", {{"reportPath", "nothing.txt"}})["error"], "선택한 충돌 보고서를 찾을 수 없습니다.");
  auto legacy = call("analyze_crash_report", {{"reportPath", "legacy.txt"}});
  ASSERT_TRUE(legacy.contains("reply")) << legacy;
  EXPECT_EQ(legacy["reply"][0]["id"], "unknown-0");
  // Each of the four bytes is replaced by itself, so four U+FFFD stand before the word. A report
  // in an old code page is thus diagnosed and not refused.
  EXPECT_EQ(legacy["reply"][0]["relatedLines"], json::array({"\uFFFD\uFFFD\uFFFD\uFFFD ERROR"}));
  // Goes past the `call` helper because that one sets the server to "alpha". An id that no server
  // has is an error, unlike a server without a log.
  auto unknown = driver.wait_for_reply(driver.call("analyze_latest_log", R"({"serverId":"nobody"})"));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(json::parse(*unknown)["error"], "서버를 찾을 수 없습니다.");
  // The session must end with exit code 0 after the refused requests as well, which shows that
  // they left the driver running.
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
