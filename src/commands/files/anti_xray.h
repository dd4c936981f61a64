#pragma once

// Paper's built-in anti-xray for the Paper family: `read_anti_xray_config` shows the settings of
// the default section (and whether the nether is protected), `save_anti_xray_config` checks and
// normalises new settings, copies the files aside and writes the default, nether and end sections.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/reply_records.h"
#include "commands/models/settings_requests.h"

namespace files {

AntiXrayConfig default_anti_xray_config();

// Trimmed, blank entries dropped, ASCII capitals made small, repeats dropped (first seen kept).
std::vector<std::string> normalize_block_list(std::vector<std::string> blocks);
// At most 256 names of at most 128 bytes of "a-z0-9-.:_".
std::expected<void, std::string> validate_block_list(std::string_view label, const std::vector<std::string>& blocks);
bool hides_container_blocks(const std::vector<std::string>& blocks);

// The nether's section derived from the saved settings.
AntiXrayConfig nether_anti_xray_config(const AntiXrayConfig& config);

std::expected<AntiXrayStatus, std::string> read_anti_xray_config(std::string_view server_id);
std::expected<AntiXrayStatus, std::string> save_anti_xray_config(std::string_view server_id, AntiXrayConfig config);

}  // namespace files
