// The embedded QuellorinMap archive: the same bytes from a clean rebuild, a JAR the program's own
// inspection accepts, only the plugin's own entries, and its description.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/plugins/map_plugin_archive.h"
#include "commands/storage/jar_inspection.h"
#include "common/text.h"
#include "support/plugin_host.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_program;

// The length is passed along because an archive holds zero bytes, at which a string made from the
// pointer alone would end.
std::string embedded() {
  auto bytes = plugins::map_plugin_archive();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(MapPluginArchive, ACleanRebuildGivesTheEmbeddedBytes) {
  const fs::path folder = testing_support::make_temp_dir("map-plugin-rebuild");
  const fs::path jar = folder / "again" / "QuellorinMap.jar";
  fs::create_directories(jar.parent_path());
  // The rebuild program is given the path to write to, in a fresh folder, so no earlier output can
  // be compared by mistake.
  auto built = run_program({QUELLORIN_MAP_PLUGIN_REBUILD, jar.string()});
  ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
  // Compared inside EXPECT_TRUE so that a failure prints the two sizes instead of two whole
  // binaries.
  EXPECT_TRUE(read_file(jar) == embedded()) << "rebuilt " << fs::file_size(jar) << " bytes, embedded " << embedded().size();
  // The tests below run unzip on this file, so this equality is what makes their findings hold for
  // the embedded bytes too.
  EXPECT_TRUE(read_file(testing_support::map_plugin_jar()) == embedded());
  fs::remove_all(folder);
}

TEST(MapPluginArchive, IsAJarOfThePluginsOwnEntriesOnly) {
  ASSERT_TRUE(storage::inspect_jar_bytes(embedded()));
  // With -Z1 unzip prints bare entry names, one a line, in the order the archive stores them,
  // which the sorting check below relies on.
  auto listing = run_program({"/usr/bin/unzip", "-Z1", testing_support::map_plugin_jar().string()});
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  std::vector<std::string> entries;
  for (auto line : common::split_lines(listing.out)) {
    if (!line.empty()) entries.emplace_back(line);
  }
  // No declaration of the server's API may travel with the plugin: the server has the real ones.
  bool has_main = false;
  for (const auto& entry : entries) {
    const bool own = entry.starts_with("kr/quellorin/map/") || entry.starts_with("META-INF/") || entry == "plugin.yml" ||
                     entry == "config.yml" || entry == "web/map.html";
    EXPECT_TRUE(own) << entry;
    has_main = has_main || entry == "kr/quellorin/map/QuellorinMapPlugin.class";
  }
  EXPECT_TRUE(has_main);
  // The first two entries stand outside the check. The rest must be in byte order, for example
  // config.yml, then kr/, then plugin.yml, then web/.
  EXPECT_TRUE(std::is_sorted(entries.begin() + 2, entries.end())) << "entries after the manifest are sorted";

  // With -p only the entry's bytes are printed, so the whole text can be compared, down to the
  // CRLF line ends and the empty line that closes the section.
  auto manifest = run_program({"/usr/bin/unzip", "-p", testing_support::map_plugin_jar().string(), "META-INF/MANIFEST.MF"});
  EXPECT_EQ(manifest.out,
            "Manifest-Version: 1.0\r\nImplementation-Title: QuellorinMap\r\nImplementation-Version: 2.1.0\r\n"
            "Created-By: Quellorin\r\n\r\n");
}

TEST(MapPluginArchive, DescribesThePluginWithItsSevenKeys) {
  auto description = run_program({"/usr/bin/unzip", "-p", testing_support::map_plugin_jar().string(), "plugin.yml"});
  // Comparing the whole text also catches an added key or a changed order. The address is a macro
  // joined to its neighbours at compile time, so it has to be a string literal.
  EXPECT_EQ(description.out,
            "name: QuellorinMap\n"
            "version: '2.1.0'\n"
            "main: kr.quellorin.map.QuellorinMapPlugin\n"
            "api-version: '1.18'\n"
            "description: \"Quellorin lightweight explored-world map and local status bridge.\"\n"
            "author: Quellorin\n"
            "website: " QUELLORIN_PRODUCT_URL "\n");
}

}  // namespace
