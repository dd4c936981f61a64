#pragma once

// The program's own share of a self-update: the update phase that keeps servers from starting
// while an update is prepared or installed, stopping every server politely for it (never killing
// one), and the update environment the page reads.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/app_handle.h"
#include "commands/models/app_state.h"
#include "json/record.h"

namespace app_update {

inline constexpr std::string_view kUpdateBusy = "다른 Quellorin 앱 업데이트 작업이 이미 진행 중입니다.";
inline constexpr std::string_view kServersRunning = "실행 중인 서버가 있어 업데이트 설치를 시작할 수 없습니다.";

// The build's update settings, as the program was built (the test builds of the drivers set their own).
struct UpdateSettings {
  std::string update_endpoint;  // host + "/updates/stable/latest.json"
  std::string download_page;    // product address + "/#download"
  std::string discord_url;
  std::string public_key;       // base64 of the minisign key file; may be blank
};

// The values of the build (cmake/Settings.cmake) unless the program installed others at start-up.
const UpdateSettings& update_settings();
void install_update_settings(UpdateSettings settings);
// host + "/updates/stable/latest.json", product + "/#download"
std::string update_endpoint_for(std::string_view host);
std::string download_page_for(std::string_view product_url);

struct AppUpdateEnvironment {
  std::string distributionMode = "installed";
  bool canInstallUpdates = true;
  bool signatureConfigured = false;
  std::string updateEndpoint;
  std::string downloadPage;

  static const json::Kind& json_kind();
};

struct UpdateStopResult {
  bool stopped = false;
  std::vector<std::string> remainingServerIds;
  std::string message;

  static const json::Kind& json_kind();
};

AppUpdateEnvironment get_app_update_environment();

std::expected<void, std::string> begin_app_update_install(AppState& state);
void cancel_app_update_install(AppState& state);

// 5..120 s; 60 s when absent.
std::chrono::seconds clamp_stop_timeout(std::optional<std::uint64_t> timeout_seconds);

// Sends "stop" to every running server and waits for all of them until `timeout`; never kills.
std::expected<UpdateStopResult, std::string> stop_servers_for_update(const AppHandle& app, AppState& state,
                                                                     std::chrono::seconds timeout);

std::expected<void, std::string> open_app_download_page(const AppHandle& app);
std::expected<void, std::string> open_discord_community(const AppHandle& app);

// A page that loads anew while no installation runs starts from idle again, so starts are not
// refused until the program restarts.
void reset_phase_on_page_load(AppState& state, bool installing);

}  // namespace app_update
