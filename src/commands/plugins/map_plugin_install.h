#pragma once

// `install_dynmap_plugin`: the embedded QuellorinMap archive written into a stopped server's
// `plugins` folder as "QuellorinMap.jar", after a backup of the folder and the removal of older
// copies. Nothing is rolled back after the backup.

#include <expected>
#include <string>
#include <string_view>

#include "commands/models/reply_records.h"

struct AppState;

namespace plugins {

std::expected<PluginFileInfo, std::string> install_dynmap_plugin(AppState& state, std::string_view server_id);

}  // namespace plugins
