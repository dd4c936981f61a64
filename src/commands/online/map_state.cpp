#include "commands/online/map_state.h"

#include <nlohmann/json.hpp>

#include "json/record.h"
#include "platform/loopback_http.h"

namespace online {
namespace {

constexpr std::size_t kMaxStateBytes = 16 * 1024 * 1024;

}  // namespace

std::string map_state_url(std::string_view local_url) {
  while (local_url.ends_with('/')) local_url.remove_suffix(1);
  return std::string(local_url) + "/api/state";
}

std::optional<json::Any> read_map_state(const MapPluginStatus& status) {
  if (!status.installed || !status.enabled) return std::nullopt;
  auto reply = platform::loopback_http_get(map_state_url(status.localUrl), kMapStateTimeout, kMaxStateBytes);
  // A redirect is not followed (it could lead off this machine), so its body is no state either.
  if (!reply || reply->status >= 300) return std::nullopt;
  auto document = json::parse(reply->body);
  if (!document) return std::nullopt;
  return json::Any(std::move(*document));
}

}  // namespace online
