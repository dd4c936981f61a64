#include "commands/core/core_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/models/core_types.h"
#include "commands/mods/recommended_mods.h"
#include "commands/storage/server_port.h"
#include "support/run_program.h"

namespace {

TEST(CoreCatalogue, RefusalTextsNameWaterfallApart) {
  EXPECT_EQ(core::jar_refusal_text("waterfall"), "Waterfall 자동 다운로드는 공식 API 모듈 분리 후 연결 예정입니다.");
  EXPECT_EQ(core::jar_refusal_text("Paper"), "지원하지 않는 코어입니다.");
}

TEST(CoreCatalogue, FixedListsKeepTheirStoredOrder) {
  EXPECT_EQ(core::waterfall_versions().size(), 9u);
  EXPECT_EQ(core::spongevanilla_versions().size(), 11u);
  EXPECT_EQ(core::spongevanilla_versions().front(), "1.21.8");
  EXPECT_EQ(core::spongevanilla_versions().back(), "1.18.2");
  ASSERT_EQ(core::youer_versions().size(), 1u);
  EXPECT_EQ(core::youer_versions().front(), "1.21.1");
}

// The page keeps a table of its own for the cores (frontend/src/lib/cores.ts, and the market's
// targets): the facts it shares with the catalogue are written here to a file beside it, which the
// page's unit tests hold its table to. The file is committed, so those tests need no build.
constexpr std::string_view kKnownCores[] = {"paper",   "folia",  "purpur", "velocity", "fabric",        "forge",    "neoforge",
                                            "arclight", "mohist", "youer",  "spongevanilla", "waterfall", "custom"};

std::span<const std::string_view> built_in_versions(VersionSource source) {
  switch (source) {
    case VersionSource::YouerList:
      return core::youer_versions();
    case VersionSource::WaterfallList:
      return core::waterfall_versions();
    case VersionSource::SpongeVanillaList:
      return core::spongevanilla_versions();
    default:
      return {};
  }
}

nlohmann::ordered_json page_table() {
  using Json = nlohmann::ordered_json;
  Json cores = Json::array();
  for (std::string_view key : kKnownCores) {
    const CoreRow& row = core_row(key);
    Json entry = {
        {"id", row.key},
        {"name", row.display_name},
        {"installMode", row.install_mode},
        // The program downloads the JAR itself, and the core update serves the core.
        {"downloads", row.provision == JarProvision::AutomaticDownload},
        {"mods", row.mods},
        {"plugins", row.plugins},
        {"marketKind", row.market_folder == ContentFolder::Mods      ? Json("mod")
                       : row.market_folder == ContentFolder::Plugins ? Json("plugin")
                                                                     : Json()},
        {"marketLoaders", Json::array()},
        // The file the server's port is in: a proxy's own, whose version is its own product's.
        {"settingsFile", storage::port_place(key).name},
    };
    for (std::string_view loader : row.market_loaders) entry["marketLoaders"].push_back(loader);
    // The versions the program offers without asking a service: the page's fallback list is the same.
    if (auto versions = built_in_versions(row.versions); !versions.empty()) {
      entry["versions"] = Json::array();
      for (std::string_view version : versions) entry["versions"].push_back(version);
    }
    cores.push_back(std::move(entry));
  }
  Json mods = Json::array();
  for (const auto& [name, project] : mods::recommended_mod_projects()) mods.push_back(name);
  return {{"cores", std::move(cores)}, {"recommendedMods", std::move(mods)}};
}

TEST(CoreCatalogue, ThePageTableFileIsTheCatalogues) {
  const std::filesystem::path file =
      std::filesystem::path(QUELLORIN_TEST_SOURCE_DIR).parent_path() / "frontend" / "src" / "lib" / "coreCatalogue.json";
  const std::string written = page_table().dump(2) + "\n";
  if (testing_support::read_file(file) != written) {
    testing_support::write_file(file, written);
    ADD_FAILURE() << file.string()
                  << " differed from the catalogue and has been written anew: run the page's unit tests "
                     "(npm run test in frontend/) and commit it";
  }
}

}  // namespace
