/*
 * Picks a content loader by walking `loaders` in order, so that order settles several matches and
 * the order of `accepted` never does.
 */
#include "commands/storage/closures.h"

#include "common/text.h"

namespace storage {

std::optional<std::string> find_supported_loader(std::vector<std::string> loaders,
                                                 std::span<const std::string> accepted) {
  for (auto& loader : loaders) {
    for (const auto& name : accepted) {
      if (common::ascii_iequals(loader, name)) return std::move(loader);
    }
  }
  return std::nullopt;
}

}  // namespace storage
