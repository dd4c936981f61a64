#include "commands/core/core_catalogue.h"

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

JarProvision jar_provision_for_core(std::string_view core) {
  for (std::string_view key : {"paper", "folia", "velocity", "purpur", "fabric"}) {
    if (core == key) return JarProvision::AutomaticDownload;
  }
  if (core == "forge" || core == "neoforge") return JarProvision::Installer;
  for (std::string_view key : {"arclight", "mohist", "youer", "spongevanilla", "custom"}) {
    if (core == key) return JarProvision::UserJar;
  }
  return JarProvision::Refused;
}

std::string_view jar_refusal_text(std::string_view core) {
  if (core == "waterfall") return "Waterfall 자동 다운로드는 공식 API 모듈 분리 후 연결 예정입니다.";
  return "지원하지 않는 코어입니다.";
}

}  // namespace core
