/*
 * Joins the subsystems' rows into one table, built on the first call and reused by later ones.
 */
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/env.h"
#include "main/command_rows.h"

namespace dispatch {

std::span<const CommandRow> command_table() {
  // Must stay unchanged once built: find_command returns pointers into it, which spawned tasks
  // keep.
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
        diagnostics_rows(),
        backup_rows(),
        app_update_rows(),
        plugins_rows(),
        market_rows(),
        scheduler_rows(),
        mods_rows(),
    };
    // On a duplicate name the earlier part wins, as find_command stops at the first match.
    for (auto part : parts) rows.insert(rows.end(), part.begin(), part.end());
    // Checked only during the build, so setting it later adds no rows.
    if (common::env_value("QUELLORIN_TEST_COMMANDS") == "1") {
      auto part = test_rows();
      rows.insert(rows.end(), part.begin(), part.end());
    }
    return rows;
  }();
  return table;
}

}  // namespace dispatch
