/*
 * Moves the update phase in AppState between idle, preparing and ready, and builds what the page
 * is told about updates. stop_servers_for_update claims the phase by taking it from idle to
 * preparing, stops the servers with the gate released, then settles on ready or falls back to
 * idle; begin_app_update_install goes straight to ready when no server runs. Each phase change
 * here happens under update_gate, so testing the phase and storing the next one act as a single
 * step. The links that are opened and the reported environment both come from update_settings().
 */
#include "commands/app_update/app_update.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "commands/server/status.h"
#include "commands/server/stopping.h"
#include "common/text.h"
#include "platform/shell.h"

namespace app_update {
namespace {

constexpr std::string_view kNoServers = "실행 중인 서버가 없습니다.";
constexpr std::string_view kAllStopped = "모든 서버를 안전하게 종료했습니다.";
constexpr std::string_view kPollFailed = "서버 프로세스 상태를 확인하지 못했습니다: {}";
constexpr std::string_view kTimedOut =
    "제한 시간 안에 종료되지 않은 서버가 있어 업데이트를 중단했습니다. 서버를 강제 종료하지 않았습니다.";

constexpr auto kIdle = static_cast<std::uint8_t>(UpdatePhase::Idle);
constexpr auto kPreparing = static_cast<std::uint8_t>(UpdatePhase::Preparing);
constexpr auto kReady = static_cast<std::uint8_t>(UpdatePhase::Ready);

// Stays null until install_update_settings fills it; null is what makes update_settings() fall
// back to the build's values.
std::unique_ptr<UpdateSettings>& installed_settings() {
  static std::unique_ptr<UpdateSettings> settings;
  return settings;
}

void set_phase_idle(AppState& state) {
  auto gate = state.update_gate.lock();
  state.update_phase.store(kIdle);
}

// A cancel while the servers were stopping has the last word: ready only while still preparing.
void set_phase_ready_if_preparing(AppState& state) {
  auto gate = state.update_gate.lock();
  if (state.update_phase.load() == kPreparing) state.update_phase.store(kReady);
}

// `failure` is a format text picked at run time with one {} for the shell's error. fmt::runtime
// gives up the compile-time check, so a text with a second {} would throw once opening fails.
std::expected<void, std::string> open_link(const AppHandle& app, const std::string& url, std::string_view failure) {
  if (auto opened = app.shell().open(url); !opened) return std::unexpected(fmt::format(fmt::runtime(failure), opened.error()));
  return {};
}

}  // namespace

std::string update_endpoint_for(std::string_view host) { return fmt::format("{}/updates/stable/latest.json", host); }
std::string download_page_for(std::string_view product_url) { return fmt::format("{}/#download", product_url); }

const UpdateSettings& update_settings() {
  static const UpdateSettings built{update_endpoint_for(QUELLORIN_UPDATE_HOST), download_page_for(QUELLORIN_PRODUCT_URL),
                                    QUELLORIN_DISCORD_URL, QUELLORIN_UPDATE_PUBKEY};
  const auto& installed = installed_settings();
  return installed ? *installed : built;
}

void install_update_settings(UpdateSettings settings) {
  // The assignment frees settings installed earlier, so references to them from update_settings()
  // must not be used afterwards. No lock guards the pointer: install before other threads read it.
  installed_settings() = std::make_unique<UpdateSettings>(std::move(settings));
}

const json::Kind& AppUpdateEnvironment::json_kind() {
  static const json::RecordDesc desc("AppUpdateEnvironment", {
      json::field<&AppUpdateEnvironment::distributionMode>("distributionMode"),
      json::field<&AppUpdateEnvironment::canInstallUpdates>("canInstallUpdates"),
      json::field<&AppUpdateEnvironment::signatureConfigured>("signatureConfigured"),
      json::field<&AppUpdateEnvironment::updateEndpoint>("updateEndpoint"),
      json::field<&AppUpdateEnvironment::downloadPage>("downloadPage"),
  });
  return desc.kind;
}

const json::Kind& UpdateStopResult::json_kind() {
  static const json::RecordDesc desc("UpdateStopResult", {
      json::field<&UpdateStopResult::stopped>("stopped"),
      json::field<&UpdateStopResult::remainingServerIds>("remainingServerIds"),
      json::field<&UpdateStopResult::message>("message"),
  });
  return desc.kind;
}

AppUpdateEnvironment get_app_update_environment() {
  const UpdateSettings& settings = update_settings();
  AppUpdateEnvironment environment;
  environment.signatureConfigured = !common::trim(settings.public_key).empty();
  environment.updateEndpoint = settings.update_endpoint;
  environment.downloadPage = settings.download_page;
  return environment;
}

std::expected<void, std::string> begin_app_update_install(AppState& state) {
  auto gate = state.update_gate.lock();
  std::uint8_t phase = state.update_phase.load();
  if (phase == kPreparing) return std::unexpected(std::string(kUpdateBusy));
  // Ready counts as success, so this call may follow stop_servers_for_update or be repeated.
  if (phase == kReady) return {};
  if (server::running_server_count(state) != 0) return std::unexpected(std::string(kServersRunning));
  state.update_phase.store(kReady);
  return {};
}

void cancel_app_update_install(AppState& state) { set_phase_idle(state); }

std::chrono::seconds clamp_stop_timeout(std::optional<std::uint64_t> timeout_seconds) {
  // The bounds apply before the number becomes seconds, so a huge request cannot overflow: 0 gives
  // 5, 30 stays 30, 1000 gives 120.
  return std::chrono::seconds(std::clamp<std::uint64_t>(timeout_seconds.value_or(60), 5, 120));
}

std::expected<UpdateStopResult, std::string> stop_servers_for_update(const AppHandle& app, AppState& state,
                                                                     std::chrono::seconds timeout) {
  {
    // The gate is held for this block only. Kept through the wait below, it would block a cancel
    // until the servers had stopped or the timeout passed.
    auto gate = state.update_gate.lock();
    if (state.update_phase.load() != kIdle) return std::unexpected(std::string(kUpdateBusy));
    state.update_phase.store(kPreparing);
  }
  // The runtime stops the servers; the update only moves its phase by how that ended.
  using End = server::PoliteStop::End;
  server::PoliteStop stop = server::stop_all_servers_politely(app, state, timeout);
  // Both of these ends are ordinary results with stopped = false; the error branch of the return
  // type is left to a busy phase.
  if (stop.end == End::query_failed || stop.end == End::timed_out) {
    set_phase_idle(state);
    std::string message = stop.end == End::timed_out ? std::string(kTimedOut) : fmt::format(kPollFailed, stop.failure);
    return UpdateStopResult{false, std::move(stop.remaining), std::move(message)};
  }
  // After a cancel during the wait the phase stays idle, yet the result still says stopped,
  // because the servers did stop.
  set_phase_ready_if_preparing(state);
  return UpdateStopResult{true, {}, std::string(stop.end == End::none_running ? kNoServers : kAllStopped)};
}

std::expected<void, std::string> open_app_download_page(const AppHandle& app) {
  return open_link(app, update_settings().download_page, "다운로드 페이지를 열지 못했습니다: {}");
}

std::expected<void, std::string> open_discord_community(const AppHandle& app) {
  return open_link(app, update_settings().discord_url, "Discord 커뮤니티를 열지 못했습니다: {}");
}

void reset_phase_on_page_load(AppState& state, bool installing) {
  // Going on would also wait for the gate, which Updater::install holds during the whole
  // replacement.
  if (installing) return;
  set_phase_idle(state);
}

}  // namespace app_update
