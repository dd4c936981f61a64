#pragma once

// The rows of the command table, one function per subsystem; each lives beside the others in
// src/main/rows_*.cpp and only reads arguments and calls the bodies.

#include <span>

#include "main/dispatch.h"

namespace dispatch {

std::span<const CommandRow> storage_rows();
std::span<const CommandRow> runtime_rows();
std::span<const CommandRow> network_rows();
std::span<const CommandRow> files_rows();
std::span<const CommandRow> online_rows();
std::span<const CommandRow> deletion_rows();
std::span<const CommandRow> cores_rows();
std::span<const CommandRow> creation_rows();
std::span<const CommandRow> backup_rows();
std::span<const CommandRow> app_update_rows();
std::span<const CommandRow> plugins_rows();
std::span<const CommandRow> market_rows();
std::span<const CommandRow> mods_rows();
// Commands that exist only for tests, present when QUELLORIN_TEST_COMMANDS=1.
std::span<const CommandRow> test_rows();

}  // namespace dispatch
