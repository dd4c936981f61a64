#pragma once

// What the program does differently for each core key beyond the key lookups of
// commands/models/core_types.h: the built-in version lists and how a core's server JAR is obtained.

#include <span>
#include <string_view>

namespace core {

// The built-in version lists, in stored order (the version list orders them newest first).
std::span<const std::string_view> waterfall_versions();      // 9 entries
std::span<const std::string_view> spongevanilla_versions();  // 11 entries
std::span<const std::string_view> youer_versions();          // 1 entry

enum class JarProvision {
  AutomaticDownload,  // paper, folia, velocity, purpur, fabric
  Installer,          // forge, neoforge: the user runs the installer; nothing is downloaded
  UserJar,            // arclight, mohist, youer, spongevanilla, custom
  Refused,            // waterfall and every unknown key
};

// Keys compare byte for byte, case-sensitively.
JarProvision jar_provision_for_core(std::string_view core);

// The refusal text of a key whose JAR the program never obtains: the Waterfall text, else
// "지원하지 않는 코어입니다.".
std::string_view jar_refusal_text(std::string_view core);

inline constexpr std::string_view kInstallerCoreText =
    "Forge/NeoForge는 installer JAR 실행 방식입니다. 설치 파일을 직접 실행한 뒤 생성된 run.bat를 인식합니다.";

}  // namespace core
