#include <cstdlib>
#include <string_view>
#include <vector>

#include "main/command_rows.h"

namespace dispatch {

std::span<const CommandRow> command_table() {
  static const std::vector<CommandRow> table = [] {
    std::vector<CommandRow> rows;
    // One row function per subsystem, one per line.
    const std::span<const CommandRow> parts[] = {
        storage_rows(),
        runtime_rows(),
        network_rows(),
        files_rows(),
        online_rows(),
        deletion_rows(),
        cores_rows(),
        creation_rows(),
        backup_rows(),
        app_update_rows(),
        plugins_rows(),
        market_rows(),
        mods_rows(),
    };
    for (auto part : parts) rows.insert(rows.end(), part.begin(), part.end());
    const char* test = std::getenv("QUELLORIN_TEST_COMMANDS");
    if (test && std::string_view(test) == "1") {
      auto part = test_rows();
      rows.insert(rows.end(), part.begin(), part.end());
    }
    return rows;
  }();
  return table;
}

}  // namespace dispatch
