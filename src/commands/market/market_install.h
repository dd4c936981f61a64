#pragma once

// The market's install: a Modrinth project and its required dependencies resolved into a plan
// (the requests of independent projects side by side), then applied to a stopped server as one
// transaction (downloads held in memory and verified, up to eight at once; earlier files replaced
// and the lock rewritten in plan order), rolled back whole on any failure; and the progress event
// that its downloads, and those of a modpack's files, send.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/market_lock.h"
#include "commands/models/reply_records.h"
#include "platform/http_client.h"

class AppHandle;
struct AppState;
struct ServerInstance;

namespace market {

struct MarketTarget;

inline constexpr std::uint64_t kMarketFileLimit = 268'435'456;  // 256 MiB

struct ResolvedMarketItem {
  MarketInstalledItem item;
  std::string downloadUrl;
};

std::expected<MarketInstallResult, std::string> install_market_project(const AppHandle& app, AppState& state,
                                                                       std::string_view server_id,
                                                                       std::string_view project_id);

std::expected<MarketInstallResult, std::string> apply_market_install(const AppHandle& app, AppState& state,
                                                                     const ServerInstance& server,
                                                                     const MarketTarget& target,
                                                                     const std::vector<ResolvedMarketItem>& plan);

// The file's bytes, checked against the cap while they arrive; `sha512` receives their digest.
// `progress` gets the bytes so far and the declared length after each piece; the transfer stops
// when `cancel` turns true.
std::expected<std::string, std::string> download_market_file(
    platform::HttpClient& client, const ResolvedMarketItem& resolved, std::string& sha512,
    const std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>& progress,
    const std::atomic<bool>* cancel = nullptr);

// Sends `market-download-progress`, which the market's downloads and the modpack's file downloads
// report through; a failure to send is ignored.
void emit_market_download_progress(const AppHandle& app, std::string_view server_id, std::string_view project_id,
                                   std::string_view display_name, std::optional<std::string_view> file_name,
                                   std::uint64_t downloaded_bytes, std::optional<std::uint64_t> total_bytes,
                                   std::uint8_t percent, std::string_view stage);

}  // namespace market
