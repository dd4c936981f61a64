#pragma once

// Small steps with rules of their own that command bodies apply in passing: the match of a content
// loader.

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace storage {

// The first loader that equals an accepted name with ASCII case ignored, as the loader list writes it.
std::optional<std::string> find_supported_loader(std::vector<std::string> loaders,
                                                 std::span<const std::string> accepted);

}  // namespace storage
