/*
 * Sends the core code's GET and POST requests and turns the replies into JSON or text, and the
 * failures into messages for the user. get_json and post_json go through fetch_json, which parses
 * what fetch_body has read, while get_text takes the body from fetch_body directly. The client and
 * the base addresses are made separately, and the caller joins an address and a path into the URL
 * it passes in.
 */
#include "commands/core/core_http.h"

#include <fmt/format.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "commands/storage/web_settings.h"
#include "common/env.h"
#include "common/utf8.h"
#include "json/record.h"
#include "json/writer.h"

namespace core {

namespace {

constexpr std::string_view kDecodeError = "error decoding response body";

// The services' answers are small documents (version and build lists, Maven metadata); server
// JARs are downloaded through their own sink with their own limits.
constexpr std::uint64_t kApiBodyLimit = 16 << 20;
constexpr std::string_view kTooLarge = "코어 서비스 응답이 안전 크기(16MB)를 초과합니다.";

// The label holds a view of its name, not a copy, and is read after the reply has failed, so the
// caller's text must live until the call returns.
std::expected<std::string, std::string> fetch_body(platform::HttpClient& client, platform::HttpRequest request,
                                                   RequestLabel label) {
  // The limit carries its own message, so a body that is too large arrives at reply_error_text
  // already worded and is passed on without the label.
  auto reply = client.fetch(request, platform::BodyLimit{kApiBodyLimit, std::string(kTooLarge)});
  if (!reply) return std::unexpected(reply_error_text(label, reply.error()));
  return std::move(reply->body);
}

std::expected<nlohmann::json, std::string> fetch_json(platform::HttpClient& client, platform::HttpRequest request,
                                                      RequestLabel label) {
  auto body = fetch_body(client, std::move(request), label);
  if (!body) return std::unexpected(body.error());
  auto value = json::parse(*body);
  if (!value) return std::unexpected(std::string(kDecodeError));
  return std::move(*value);
}

}  // namespace

std::string service_url(CoreService service) {
  struct Row {
    const char* variable;
    std::string_view real;
  };
  // The enum value is the index, so the rows must keep the order of CoreService: ForgeMaven has
  // the value 3 and takes the fourth row. A new service needs its row at the matching place, as
  // the lookup checks no range.
  static constexpr Row rows[] = {
      {"QUELLORIN_PAPERMC_URL", "https://fill.papermc.io"},
      {"QUELLORIN_PURPUR_URL", "https://api.purpurmc.org"},
      {"QUELLORIN_FABRIC_META_URL", "https://meta.fabricmc.net"},
      {"QUELLORIN_FORGE_MAVEN_URL", "https://maven.minecraftforge.net"},
      {"QUELLORIN_NEOFORGE_MAVEN_URL", "https://maven.neoforged.net"},
      {"QUELLORIN_GITHUB_API_URL", "https://api.github.com"},
      {"QUELLORIN_MOHIST_URL", "https://mohistmc.com"},
      {"QUELLORIN_MOJANG_URL", "https://piston-meta.mojang.com"},
  };
  const Row& row = rows[static_cast<int>(service)];
  return storage::service_address(row.variable, row.real);
}

std::string arclight_owner() { return std::string(common::env_value("QUELLORIN_ARCLIGHT_OWNER").value_or("IzzelAliz")); }

std::expected<platform::HttpClient, std::string> core_http_client() {
  // Settings not replaced below stay as the shared web settings have them. The total limit also
  // bounds a JAR transfer, because the installs hand this client to download_core_jar.
  platform::HttpClientOptions options = storage::web_client_options();
  options.connect_timeout = std::chrono::seconds(15);
  options.total_timeout = std::chrono::seconds(180);
  options.max_redirects = 10;
  return platform::HttpClient::build(std::move(options));
}

std::string download_request_error(std::string_view label, std::string_view error) {
  return fmt::format("{} 다운로드 요청에 실패했습니다. 인터넷 연결, Minecraft 버전, 공식 API 상태를 확인하세요. ({})", label,
                     error);
}

std::string version_list_request_error(std::string_view label, std::string_view error) {
  return fmt::format("{} 버전 목록 요청에 실패했습니다. 인터넷 연결과 공식 API 상태를 확인하세요. ({})", label, error);
}

std::string reply_error_text(RequestLabel label, const platform::HttpError& error) {
  // A plain string converts to a label that is not for a version list, so a caller such as
  // install_purpur_core gets the download wording without asking for it.
  if (error.stage != platform::HttpError::Stage::Request) return error.text;
  return label.for_version_list ? version_list_request_error(label.name, error.text)
                                : download_request_error(label.name, error.text);
}

std::expected<nlohmann::json, std::string> get_json(platform::HttpClient& client, const std::string& url,
                                                    RequestLabel label) {
  platform::HttpRequest request;
  request.url = url;
  return fetch_json(client, std::move(request), label);
}

std::expected<nlohmann::json, std::string> post_json(platform::HttpClient& client, const std::string& url,
                                                     std::string json_body, RequestLabel label) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"content-type", "application/json"}};
  request.body = std::move(json_body);
  return fetch_json(client, std::move(request), label);
}

std::expected<std::string, std::string> get_text(platform::HttpClient& client, const std::string& url,
                                                 RequestLabel label) {
  platform::HttpRequest request;
  request.url = url;
  auto body = fetch_body(client, std::move(request), label);
  if (!body) return std::unexpected(body.error());
  return utf8::sanitize(*body);
}

std::string json_value_text(const nlohmann::json& value) {
  // The JSON writer would put quotes around a string, so strings are taken out before it.
  if (value.is_string()) return value.get<std::string>();
  return json::write_compact(value);
}

}  // namespace core
