#pragma once

// The QuellorinMap plugin's archive (built from map-plugin/ and embedded by the build), written
// byte for byte into a server's `plugins` folder.

#include <cstdint>
#include <span>

namespace plugins {

std::span<const std::uint8_t> map_plugin_archive();

}  // namespace plugins
