// A proxy's port in its own settings file: Velocity's top-level `bind` of velocity.toml, changed
// byte for byte in place, and Waterfall's first listener of config.yml, in the form BungeeCord
// writes back; then the careful save of each in a real server folder.

#include "commands/storage/proxy_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "commands/storage/beneath.h"
#include "commands/storage/server_port.h"
#include "data_home.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using storage_test::read_text;
using storage_test::write_text;

TEST(VelocityBind, IsTheTopLevelStringAndItsPort) {
  struct Case {
    const char* label;
    std::string toml;
    std::optional<std::string> value;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"Velocity's own default", std::string(storage::velocity_default_settings()), "0.0.0.0:25565", 25565},
      {"IPv6 any-address", "bind = \"[::]:25590\"\n", "[::]:25590", 25590},
      {"a literal string and a comment", "bind='0.0.0.0:25591' # mine\n", "0.0.0.0:25591", 25591},
      {"a quoted key, CR LF", "\xEF\xBB\xBF# x\r\n\"bind\" = \"0.0.0.0:1\"\r\n", "0.0.0.0:1", 1},
      {"a multi-line string", "bind = \"\"\"0.0.0.0:2\"\"\"\n", "0.0.0.0:2", 2},
      // Only what stands before the first table is the top level.
      {"only in a table", "motd = \"x\"\n[advanced]\nbind = \"0.0.0.0:3\"\n", std::nullopt, std::nullopt},
      {"a table header inside a string is no table",
       "motd = \"\"\"\n[servers]\nbind = \"0.0.0.0:9\"\n\"\"\"\nbind = \"0.0.0.0:4\"\n", "0.0.0.0:4", 4},
      {"an array over lines", "try = [\n  [\"a\", \"]\"],\n  # [servers]\n]\nbind = \"0.0.0.0:5\"\n", "0.0.0.0:5", 5},
      {"a dotted key is another key", "bind.host = \"0.0.0.0:6\"\n", std::nullopt, std::nullopt},
      {"the first of two", "bind = \"0.0.0.0:7\"\nbind = \"0.0.0.0:8\"\n", "0.0.0.0:7", 7},
      {"a number", "bind = 25577\n", "25577", std::nullopt},
      {"no port", "bind = \"0.0.0.0\"\n", "0.0.0.0", std::nullopt},
      {"port 0", "bind = \"0.0.0.0:0\"\n", "0.0.0.0:0", std::nullopt},
      {"past the range", "bind = \"0.0.0.0:65536\"\n", "0.0.0.0:65536", std::nullopt},
      {"a sign", "bind = \"0.0.0.0:+25565\"\n", "0.0.0.0:+25565", std::nullopt},
      {"an empty string", "bind = \"\"\n", "", std::nullopt},
      {"an empty file", "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto value = storage::velocity_bind(c.toml);
    EXPECT_EQ(value, c.value) << c.label;
    EXPECT_EQ(value ? storage::address_port(*value) : std::nullopt, c.port) << c.label;
  }
}

TEST(VelocityBind, ChangesOnlyTheValuesBytes) {
  struct Case {
    const char* label;
    std::string before;
    std::string after;
  } cases[] = {
      {"a comment, CR LF and the host kept", "a = 1\r\nbind = \"[::]:25577\"   # mine\r\n[x]\r\nbind = \"y:1\"\r\n",
       "a = 1\r\nbind = \"[::]:25590\"   # mine\r\n[x]\r\nbind = \"y:1\"\r\n"},
      {"a literal string", "bind='127.0.0.1:25577'\n", "bind='127.0.0.1:25590'\n"},
      {"no port to keep a host beside", "bind = \"0.0.0.0\"\n", "bind = \"0.0.0.0:25590\"\n"},
      {"a number becomes Velocity's string", "bind = 25577 # n\n", "bind = \"0.0.0.0:25590\" # n\n"},
      {"an escape is not kept", "bind = \"0.0.0.\\u0030:1\"\n", "bind = \"0.0.0.0:25590\"\n"},
      {"an IPv6 host without brackets is no host", "bind = \"::1\"\n", "bind = \"0.0.0.0:25590\"\n"},
      // A missing bind goes after the last top-level value, before the tables.
      {"missing", "config-version = \"2.7\"\n\n# servers\n[servers]\nlobby = \"x\"\n",
       "config-version = \"2.7\"\nbind = \"0.0.0.0:25590\"\n\n# servers\n[servers]\nlobby = \"x\"\n"},
      {"missing, CR LF", "a = 1\r\n[t]\r\n", "a = 1\r\nbind = \"0.0.0.0:25590\"\r\n[t]\r\n"},
      {"missing, no last line end", "a = 1", "a = 1\nbind = \"0.0.0.0:25590\"\n"},
      {"missing from a file of tables", "[t]\nbind = \"x:1\"\n", "bind = \"0.0.0.0:25590\"\n[t]\nbind = \"x:1\"\n"},
      {"an empty file", "", "bind = \"0.0.0.0:25590\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(storage::with_velocity_bind(c.before, 25590), c.after) << c.label;

  // In Velocity's own file the one line is all that differs.
  std::string expected(storage::velocity_default_settings());
  const std::string line = "bind = \"0.0.0.0:25565\"\n";
  ASSERT_NE(expected.find(line), std::string::npos);
  expected.replace(expected.find(line), line.size(), "bind = \"0.0.0.0:25590\"\n");
  EXPECT_EQ(storage::with_velocity_bind(storage::velocity_default_settings(), 25590), expected);
}

// config.yml as BungeeCord dumps it (block style, sequences at their key's indent), two listeners.
constexpr std::string_view kBungeeConfig =
    "listeners:\n"
    "- query_port: 25577\n"
    "  motd: '&1Another Bungee server'\n"
    "  priorities:\n"
    "  - lobby\n"
    "  host: 0.0.0.0:25577\n"
    "  max_players: 1\n"
    "- query_port: 25600\n"
    "  host: 0.0.0.0:25600\n"
    "timeout: 30000\n"
    "ip_forward: false\n";

TEST(BungeeListener, TheFirstListenersHostAndItsQueryPortChangeInTheProxysOwnForm) {
  EXPECT_EQ(storage::bungee_host(kBungeeConfig).value(), "0.0.0.0:25577");
  EXPECT_EQ(storage::bungee_host("timeout: 1\n").value(), std::nullopt);
  EXPECT_EQ(storage::bungee_host("listeners: []\n").value(), std::nullopt);
  EXPECT_FALSE(storage::bungee_host("listeners: [\n"));

  struct Case {
    const char* label;
    std::string before;
    std::string after;
    std::string host = "0.0.0.0:25590";
  } cases[] = {
      {"BungeeCord's own file", std::string(kBungeeConfig),
       "listeners:\n"
       "- query_port: 25590\n"
       "  motd: '&1Another Bungee server'\n"
       "  priorities:\n"
       "  - lobby\n"
       "  host: 0.0.0.0:25590\n"
       "  max_players: 1\n"
       "- query_port: 25600\n"
       "  host: 0.0.0.0:25600\n"
       "timeout: 30000\n"
       "ip_forward: false\n"},
      // A query port of the owner's own choosing stays; a host of their own keeps its address.
      {"a query port of its own", "listeners:\n- host: 127.0.0.1:25577\n  query_port: 25599\n",
       "listeners:\n- host: 127.0.0.1:25590\n  query_port: 25599\n", "127.0.0.1:25590"},
      {"no listener yet", "timeout: 30000\n", "timeout: 30000\nlisteners:\n- host: 0.0.0.0:25590\n  query_port: 25590\n"},
      {"a listener without a host, on BungeeCord's default", "listeners:\n- query_port: 25577\n",
       "listeners:\n- query_port: 25590\n  host: 0.0.0.0:25590\n"},
      {"an empty file", "", "listeners:\n- host: 0.0.0.0:25590\n  query_port: 25590\n"},
  };
  for (const Case& c : cases) {
    auto written = storage::with_bungee_port(c.before, 25590);
    ASSERT_TRUE(written) << c.label << ": " << written.error();
    EXPECT_EQ(*written, c.after) << c.label;
    EXPECT_EQ(storage::bungee_host(*written).value(), c.host) << c.label;
  }
  EXPECT_EQ(storage::with_bungee_port("listeners: 3\n", 25590).error(), "config.yml의 listeners가 목록이 아닙니다.");
}

class ProxyPortFile : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = storage_test::memory_temp_folder("quellorin-proxy-"); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  storage::FolderHandle held() const { return storage::hold_folder(folder_).value(); }
  std::size_t copies() const {
    std::error_code ec;
    if (!fs::exists(folder_ / "backups" / "properties", ec)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_ / "backups" / "properties"), {}));
  }
  fs::path folder_;
};

// The careful save: the file as it stood copied first, its port's value changed, the read naming
// the file; a missing velocity.toml made from the default the folder's JAR carries.
TEST_F(ProxyPortFile, TheCarefulSaveWritesThePortWhereTheProxyReadsIt) {
  const std::string carried = "# carried by this Velocity build\nconfig-version = \"2.6\"\nbind = \"0.0.0.0:25577\"\n";
  testing_support::ZipBuilder().file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n")
      .file("default-velocity.toml", carried).write(folder_ / "server.jar");
  ASSERT_TRUE(storage::save_server_port(held(), "velocity", 25590));
  EXPECT_EQ(read_text(folder_ / "velocity.toml"), "# carried by this Velocity build\nconfig-version = \"2.6\"\nbind = \"0.0.0.0:25590\"\n");
  EXPECT_EQ(copies(), 0u);
  EXPECT_FALSE(fs::exists(folder_ / "server.properties"));
  auto entry = storage::read_server_port_entry(held(), "velocity");
  ASSERT_TRUE(entry && *entry);
  EXPECT_EQ((*entry)->port, 25590);
  EXPECT_EQ(storage::server_file_port(folder_, "velocity"), 25590);

  // An edit of the owner's is kept to the byte; the old file waits in backups/properties.
  write_text(folder_ / "velocity.toml", "# mine\r\nbind = \"[::]:25577\" # here\r\n");
  ASSERT_TRUE(storage::save_server_port(held(), "velocity", 25591));
  EXPECT_EQ(read_text(folder_ / "velocity.toml"), "# mine\r\nbind = \"[::]:25591\" # here\r\n");
  EXPECT_EQ(copies(), 1u);
  ASSERT_TRUE(storage::save_server_port(held(), "velocity", 25591));  // nothing to change: no copy
  EXPECT_EQ(copies(), 1u);

  // Without a JAR that carries one, the program's copy of Velocity's default.
  fs::remove(folder_ / "velocity.toml");
  fs::remove(folder_ / "server.jar");
  ASSERT_TRUE(storage::save_server_port(held(), "velocity", 25592));
  EXPECT_EQ(read_text(folder_ / "velocity.toml"), storage::with_velocity_bind(storage::velocity_default_settings(), 25592));

  // Waterfall's config.yml, made with its listener when missing, then changed in place.
  ASSERT_TRUE(storage::save_server_port(held(), "waterfall", 25593));
  EXPECT_EQ(read_text(folder_ / "config.yml"), "listeners:\n- host: 0.0.0.0:25593\n  query_port: 25593\n");
  EXPECT_EQ(storage::server_file_port(folder_, "waterfall"), 25593);
  write_text(folder_ / "config.yml", "listeners: [\n");
  EXPECT_TRUE(storage::save_server_port(held(), "waterfall", 25594).error().starts_with("config.yml을 읽지 못했습니다: "));
  EXPECT_TRUE(storage::read_server_port_entry(held(), "waterfall").error().starts_with("config.yml을 읽지 못했습니다: "));
  EXPECT_EQ(storage::server_file_port(folder_, "waterfall"), std::nullopt);

  // A game server's port stays in server.properties, which no proxy reads.
  EXPECT_EQ(storage::read_server_port_entry(held(), "paper").value(), std::nullopt);
  fs::remove(folder_ / "velocity.toml");
  fs::create_directory(folder_ / "velocity.toml");
  EXPECT_TRUE(storage::read_server_port_entry(held(), "velocity").error().starts_with("velocity.toml을 읽지 못했습니다: "));
}

}  // namespace
