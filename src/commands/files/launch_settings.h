#pragma once

// A server's launch settings: `read_runtime_config` and `save_runtime_config`, and the files a save
// (and the creation of a server) writes from them: "runtime.json", "start.bat" and, beside it, this
// system's "start.sh".
//
// The three files are replaced through a flushed hidden sibling and a rename
// (".{name}.quellorin.tmp"), so a crash leaves the old or the new file, never a part of one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/models/runtime_config.h"
#include "commands/storage/server_port.h"

namespace platform {
class FolderHandle;
}

namespace files {

inline constexpr std::string_view kStartScriptName = "start.bat";
inline constexpr std::string_view kMemoryRangeText = "RAM은 512MB부터 131072MB 사이로 설정하세요.";
using storage::kPortRangeText;
inline constexpr std::string_view kUnsupportedEncodingText = "지원하지 않는 인코딩입니다.";
inline constexpr std::string_view kJavaPathCharactersText = "Java 경로에 사용할 수 없는 문자가 있습니다.";
inline constexpr std::string_view kJavaProbeFailedText =
    "선택한 Java 실행 파일을 확인할 수 없습니다: {}\n설치된 Java 목록에서 다시 선택하세요.";
inline constexpr std::string_view kExtraArgsCharactersText =
    "추가 JVM 옵션에 명령 연결 또는 줄바꿈 문자를 사용할 수 없습니다.";

// Memory from 512 to 131072 MB, a port that is not 0 (also the checks of a new server).
std::expected<void, std::string> check_memory_and_port(std::uint32_t ram_mb, std::uint16_t port);

// The settings as stored, or the defaults when the server has no "runtime.json".
std::expected<RuntimeConfig, std::string> read_runtime_config(std::string_view server_id);

// Checks the settings in order, probes a chosen Java, copies Java path, memory and port into the
// record, then rewrites "runtime.json" and both launcher scripts. Gives the settings with the
// checked JAR name.
std::expected<RuntimeConfig, std::string> save_runtime_config(std::string_view server_id, RuntimeConfig config);

// "start.bat" (CR LF, the Windows launcher byte for byte) and "start.sh" (mode 0755), which runs
// exactly the process that a start of the server runs for these settings, every word quoted. The
// path forms hold the folder first.
std::expected<void, std::string> write_start_script(const platform::FolderHandle& server, const RuntimeConfig& config);
std::expected<void, std::string> write_start_script(const std::filesystem::path& server_folder,
                                                    const RuntimeConfig& config);

// "runtime.json" in its pretty form, without a final line feed. One that does not read as settings
// (or is no regular file within 16 MiB) is first set aside as "runtime.invalid-{stamp}.json" beside
// it.
std::expected<void, std::string> write_runtime_config(const platform::FolderHandle& server, const RuntimeConfig& config);
std::expected<void, std::string> write_runtime_config(const std::filesystem::path& server_folder,
                                                      const RuntimeConfig& config);

}  // namespace files
