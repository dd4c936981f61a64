#include "commands/storage/closures.h"

#include "common/text.h"

namespace storage {

bool has_server_port_line(std::string_view text) { return text.find("server-port=") != std::string_view::npos; }

std::expected<std::string, std::string> require_download_file_name(std::optional<std::string> value) {
  if (!value) return std::unexpected(std::string("다운로드 파일 이름을 읽지 못했습니다."));
  return std::move(*value);
}

std::expected<std::string, std::string> require_download_url(std::optional<std::string> value) {
  if (!value) return std::unexpected(std::string("다운로드 주소를 읽지 못했습니다."));
  return std::move(*value);
}

common::clock::time_point earliest_run_after(std::vector<common::clock::time_point> candidates,
                                             common::clock::time_point reference, common::clock::time_point best) {
  for (auto candidate : candidates) {
    if (candidate > reference && candidate < best) best = candidate;
  }
  return best;
}

std::optional<std::string> find_supported_loader(std::vector<std::string> loaders,
                                                 std::span<const std::string> accepted) {
  for (auto& loader : loaders) {
    for (const auto& name : accepted) {
      if (common::ascii_iequals(loader, name)) return std::move(loader);
    }
  }
  return std::nullopt;
}

void clone_mod_pairs(std::span<const std::pair<std::string, std::string>> pairs, std::vector<ModInstallTask>& tasks) {
  for (const auto& [name, project] : pairs) tasks.push_back({name, project, std::nullopt, false});
}

std::string sanitize_cache_name(std::string_view text) {
  std::string out;
  std::size_t characters = 0;
  for (char byte : text) {
    auto c = static_cast<unsigned char>(byte);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: part of the character already written
    if (++characters > 80) break;
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    out.push_back(keep ? byte : '_');
  }
  return out;
}

}  // namespace storage
