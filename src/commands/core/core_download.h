#pragma once

// Brings one server JAR from a core's own web service into a server folder: streamed into a
// temporary file beside the JAR, held to HTTPS and 512 MiB, checked as a JAR and against the
// published checksum, and only then swapped in, under the running-process lock and only while
// the server is not running. Progress goes to the front end as `download-progress`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/folder_handle.h"
#include "platform/http_client.h"

class AppHandle;
struct AppState;
struct ServerInstance;

namespace core {

struct OfficialChecksum {
  enum class Kind { None, Sha256, Md5 };
  Kind kind = Kind::None;
  std::string expected;  // hexadecimal, either letter case
};

inline constexpr std::uint64_t kCoreJarSizeLimit = 536'870'912;  // 512 MiB

// The answer of a download whose server was started before the swap; its old JAR stays.
inline constexpr std::string_view kDownloadCancelledText = "코어 다운로드 중 서버가 시작되어 JAR 교체를 취소했습니다.";

// The temporary file of a download of `jar_name` beside it: ".server.jar.quellorin-download".
std::string download_temp_name(std::string_view jar_name);
// The momentary name of the old JAR during the swap: "server.quellorin-previous".
std::string previous_jar_name(std::string_view jar_name);

void emit_download_progress(const AppHandle& app, std::string_view server_id, std::string_view label,
                            std::uint8_t progress);

// Reads the server's `id` and `path` (the folder made when missing, then held for every step). On
// success the JAR is in place and progress 100 was emitted.
std::expected<void, std::string> download_core_jar(const AppHandle& app, platform::HttpClient& client,
                                                   const ServerInstance& server, std::string_view url,
                                                   std::string_view jar_name, std::string_view label,
                                                   const OfficialChecksum& checksum);

// Swaps the verified temporary file in as the target (both named in the held server folder),
// holding the running-process lock throughout.
std::expected<void, std::string> apply_downloaded_jar(AppState& state, std::string_view server_id,
                                                      const platform::FolderHandle& folder,
                                                      const std::filesystem::path& temp,
                                                      const std::filesystem::path& target);

// The swap itself: under the running-process lock, a server that runs by then keeps its JAR, the
// temporary file is deleted and the answer is `running_text`; otherwise the old JAR is moved aside
// as "server.quellorin-previous", the temporary file renamed over the target and the old one deleted.
// What stands at the target is moved as it is: a link there is renamed and deleted as the link,
// never written through. A failed rename puts the old JAR back and answers the file system's text.
std::expected<void, std::string> swap_in_jar(AppState& state, std::string_view server_id,
                                             const platform::FolderHandle& folder, const std::filesystem::path& temp,
                                             const std::filesystem::path& target, std::string_view running_text);

}  // namespace core
