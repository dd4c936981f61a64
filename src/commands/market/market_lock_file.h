#pragma once

// The market's record of what it installed into a server ("quellorin-market-lock.json" in the
// server folder itself), the transaction copy that precedes every change of the content folder,
// its restore, and the two commands that work on the lock alone.
//
// Market operations on one server run one at a time: an install waits for the one before it; a
// removal does not wait but is refused while another operation runs. File steps that follow the
// last running check hold the update gate, so a start cannot slip in between check and change.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/market_lock.h"

struct AppState;
struct ServerInstance;

namespace market {

struct MarketTarget;

inline constexpr std::string_view kMarketServerRunning =
    "서버 실행 중에는 마켓 자료를 설치, 교체 또는 삭제할 수 없습니다. 서버를 먼저 종료하세요.";

struct MarketPaths {
  std::filesystem::path server_folder;
  std::filesystem::path content_folder;  // the target's "plugins" or "mods"
  std::filesystem::path lock_file;       // "quellorin-market-lock.json" beside them
};
MarketPaths market_paths(const ServerInstance& server, const MarketTarget& target);

struct MarketTransaction {
  std::filesystem::path folder;  // backups/market/market-<ms>-transaction
  bool had_content_folder = false;
  bool had_lock_file = false;
};

std::expected<MarketLock, std::string> read_market_lock(const std::filesystem::path& lock_file);
std::expected<void, std::string> write_market_lock(const std::filesystem::path& lock_file, const MarketLock& lock);

std::expected<MarketTransaction, std::string> backup_market_content(const MarketPaths& paths);
std::expected<void, std::string> restore_market_content(const MarketPaths& paths, const MarketTransaction& transaction);
// Restores and answers the text the command reports for `failure`.
std::string rollback_market_operation(const MarketPaths& paths, const MarketTransaction& transaction,
                                      std::string_view failure);

// The entries of a content folder whose names equal `name` ignoring ASCII letter case (ext4 tells
// letter cases apart; the names the market works with must not).
std::vector<std::filesystem::path> content_entries_named(const std::filesystem::path& folder, std::string_view name);

// Marks a market operation on one server for its lifetime. `wait` makes an install queue behind
// an earlier operation; without it a busy server is refused.
class MarketJob {
 public:
  static std::expected<MarketJob, std::string> begin(AppState& state, std::string_view server_id, bool wait);
  MarketJob(MarketJob&& other) noexcept;
  MarketJob& operator=(MarketJob&&) = delete;
  ~MarketJob();

 private:
  MarketJob(AppState& state, std::string id) : state_(&state), id_(std::move(id)) {}
  AppState* state_;
  std::string id_;
};

std::expected<std::vector<MarketInstalledItem>, std::string> list_market_installed(std::string_view server_id);
std::expected<void, std::string> remove_market_item(AppState& state, std::string_view server_id,
                                                    std::string_view project_id);

}  // namespace market
