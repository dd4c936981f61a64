#pragma once

// The market's record of what it installed into a server ("quellorin-market-lock.json" in the
// server folder itself) and the steps over one project's items in it, the transaction copy that
// precedes every change of the content folder, its restore, and the two commands that work on the
// lock alone.
//
// Market operations on one server run one at a time (the state's `market_jobs`): an install waits
// for the one before it; a removal does not wait but is refused with `kMarketBusy`. File steps that follow the
// last running check hold the update gate, so a start cannot slip in between check and change.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/market_lock.h"
#include "commands/storage/folder_transaction.h"
#include "platform/folder_handle.h"

struct AppState;
struct ServerInstance;

namespace market {

struct MarketTarget;

inline constexpr std::string_view kMarketServerRunning =
    "서버 실행 중에는 마켓 자료를 설치, 교체 또는 삭제할 수 없습니다. 서버를 먼저 종료하세요.";
inline constexpr std::string_view kMarketBusy =
    "이 서버에서 다른 마켓 작업이 진행 중입니다. 작업이 끝난 뒤 다시 시도하세요.";

struct MarketPaths {
  std::filesystem::path server_folder;
  std::filesystem::path content_folder;  // the target's "plugins" or "mods"
  std::filesystem::path lock_file;       // "quellorin-market-lock.json" beside them
};
MarketPaths market_paths(const ServerInstance& server, const MarketTarget& target);

// The lock through the managed read (a link, a FIFO, socket or device, or a file past 16 MiB is
// refused, naming it), or its previous copy while only that stands.
// Both below the held server folder.
std::expected<MarketLock, std::string> read_market_lock(const platform::FolderHandle& server);
std::expected<void, std::string> write_market_lock(const platform::FolderHandle& server, const MarketLock& lock);

// Copies of the items of one project (ids compared byte for byte), in order.
std::vector<MarketInstalledItem> collect_market_items_of_project(std::span<const MarketInstalledItem> items,
                                                                 std::string_view project_id);
// Removes the items of one project; the others close up in their order.
void remove_market_items_of_project(std::vector<MarketInstalledItem>& items, std::string_view project_id);

// The transaction copy in backups/market/market-<ms>-transaction (the content folder as "content").
std::expected<storage::FolderTransaction, std::string> backup_market_content(const MarketPaths& paths);
std::expected<void, std::string> restore_market_content(const MarketPaths& paths,
                                                        const storage::FolderTransaction& transaction);
// Restores and answers the text the command reports for `failure`.
std::string rollback_market_operation(const MarketPaths& paths, const storage::FolderTransaction& transaction,
                                      std::string_view failure);

// The entries of a content folder (held: beneath.h) whose names equal `name` ignoring ASCII letter
// case (ext4 tells letter cases apart; the names the market works with must not).
std::vector<std::string> content_entries_named(const platform::FolderHandle& folder, std::string_view name);

// Deletes each entry of the content folder (a file, a link or an empty folder), each kept by the
// transaction first; the first failure answers "{sentence}: {the file system's text}" and leaves
// the rest.
std::expected<void, std::string> remove_entries(storage::FolderTransaction& transaction, const platform::FolderHandle& folder,
                                                const std::vector<std::string>& entries, std::string_view sentence);

std::expected<std::vector<MarketInstalledItem>, std::string> list_market_installed(std::string_view server_id);
std::expected<void, std::string> remove_market_item(AppState& state, std::string_view server_id,
                                                    std::string_view project_id);

}  // namespace market
