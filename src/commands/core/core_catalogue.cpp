/*
 * Hands out the fixed version lists as views of static arrays, so the spans stay valid for the
 * whole run, and picks a core's refusal text from its row in the core table.
 */
#include "commands/core/core_catalogue.h"

#include "commands/models/core_types.h"

namespace core {

namespace {

constexpr std::string_view kWaterfall[] = {"1.20.4", "1.20.2", "1.20.1", "1.19.4", "1.19.3",
                                           "1.19.2", "1.18.2", "1.18.1", "1.18"};
constexpr std::string_view kSpongeVanilla[] = {"1.21.8", "1.21.4", "1.21.3", "1.21",   "1.20.6", "1.20.4",
                                               "1.20.2", "1.19.4", "1.19.3", "1.19.2", "1.18.2"};
constexpr std::string_view kYouer[] = {"1.21.1"};

}  // namespace

std::span<const std::string_view> waterfall_versions() { return kWaterfall; }
std::span<const std::string_view> spongevanilla_versions() { return kSpongeVanilla; }
std::span<const std::string_view> youer_versions() { return kYouer; }

std::string_view jar_refusal_text(std::string_view core) {
  const std::string_view own = core_row(core).refusal;
  // An empty refusal marks a row without a text of its own.
  return own.empty() ? "지원하지 않는 코어입니다." : own;
}

}  // namespace core
