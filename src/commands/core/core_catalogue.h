#pragma once

// What the core subsystem keeps beside the table of commands/models/core_types.h: the built-in
// version lists and the texts of a JAR the program does not obtain.

#include <span>
#include <string_view>

namespace core {

// The built-in version lists, in stored order (the version list orders them newest first).
std::span<const std::string_view> waterfall_versions();      // 9 entries
std::span<const std::string_view> spongevanilla_versions();  // 11 entries
std::span<const std::string_view> youer_versions();          // 1 entry

// The refusal text of a key whose JAR the program never obtains: the row's own (Waterfall's), else
// "지원하지 않는 코어입니다.".
std::string_view jar_refusal_text(std::string_view core);

inline constexpr std::string_view kInstallerCoreText =
    "Forge/NeoForge는 installer JAR 실행 방식입니다. 설치 파일을 직접 실행한 뒤 생성된 run.bat를 인식합니다.";

}  // namespace core
