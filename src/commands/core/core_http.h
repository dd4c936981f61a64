#pragma once

// How the core code talks to the projects' web services: the service addresses (run-time
// settings, by the rule of commands/storage/web_settings.h), the client every core operation builds
// afresh, and the texts its failures reach the user in.

#include <expected>
#include <filesystem>
#include <optional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace core {

// A service's base address: the environment variable when it is set and not empty (a trailing "/"
// dropped), else the real service. HTTPS and every check still apply to an address set there.
enum class CoreService { PaperMc, Purpur, FabricMeta, ForgeMaven, NeoForgeMaven, GitHubApi, Mohist, Mojang };
std::string service_url(CoreService service);
// The account that owns the Arclight repository (QUELLORIN_ARCLIGHT_OWNER).
std::string arclight_owner();

// A new client: the program's web settings, 15 s to connect, 180 s for a whole request, at most 10
// redirects, HTTPS only. Fails with "builder error".
std::expected<platform::HttpClient, std::string> core_http_client();

// "{label} 다운로드 요청에 실패했습니다. 인터넷 연결, Minecraft 버전, 공식 API 상태를 확인하세요. ({error})"
std::string download_request_error(std::string_view label, std::string_view error);
// "{label} 버전 목록 요청에 실패했습니다. 인터넷 연결과 공식 API 상태를 확인하세요. ({error})"
std::string version_list_request_error(std::string_view label, std::string_view error);

// What a request is for, as its failure names it: a download (the label alone) or a version list.
struct RequestLabel {
  RequestLabel(std::string_view text) : name(text) {}  // NOLINT(google-explicit-constructor)
  RequestLabel(const char* text) : name(text) {}  // NOLINT(google-explicit-constructor)
  RequestLabel(const std::string& text) : name(text) {}  // NOLINT(google-explicit-constructor)
  static RequestLabel version_list(std::string_view name) {
    RequestLabel label(name);
    label.for_version_list = true;
    return label;
  }
  std::string_view name;
  bool for_version_list = false;
};

// The reply's failure as the user sees it: a request failure inside `download_request_error`,
// a body failure (or a sink's refusal) alone.
std::string reply_error_text(RequestLabel label, const platform::HttpError& error);

// GET (or POST with a JSON body) and the whole body read as JSON; a body that is not JSON fails
// with "error decoding response body" alone. A body past 16 MiB fails with "코어 서비스 응답이 안전
// 크기(16MB)를 초과합니다." alone, as soon as it is declared or arrives (also for `get_text`).
std::expected<nlohmann::json, std::string> get_json(platform::HttpClient& client, const std::string& url,
                                                    RequestLabel label);
std::expected<nlohmann::json, std::string> post_json(platform::HttpClient& client, const std::string& url,
                                                     std::string json_body, RequestLabel label);
// GET and the whole body as text (ill-formed UTF-8 replaced by U+FFFD).
std::expected<std::string, std::string> get_text(platform::HttpClient& client, const std::string& url,
                                                 RequestLabel label);

// A JSON text gives its content unquoted; any other value its compact JSON ("12", "null").
std::string json_value_text(const nlohmann::json& value);

// The text of an error after a colon is common::error_text (common/error_text.h).

}  // namespace core
