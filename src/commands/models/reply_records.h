#pragma once

// Replies of commands and payloads of events, written compact with every key every time, in
// declaration order; an absent value is null and an empty list [].

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/models/market_lock.h"
#include "commands/models/settings_requests.h"
#include "json/record.h"

// Events.

struct ServerLogEvent {  // `server-log`
  std::string serverId;
  std::string line;  // without its line end
  std::string at;

  static const json::Kind& json_kind();
};

struct ServerStatusEvent {  // `server-status`
  std::string serverId;
  std::string status;
  std::string at;

  static const json::Kind& json_kind();
};

struct DownloadProgress {  // `download-progress`
  std::string serverId;
  std::string label;
  std::uint8_t progress = 0;  // percent

  static const json::Kind& json_kind();
};

struct MarketDownloadProgress {  // `market-download-progress`
  std::string serverId;
  std::string projectId;
  std::string displayName;
  std::optional<std::string> fileName;
  std::uint64_t downloadedBytes = 0;
  std::optional<std::uint64_t> totalBytes;
  std::uint8_t percent = 0;
  std::string stage;

  static const json::Kind& json_kind();
};

// The server runtime.

struct PortCheckResult {
  std::uint16_t port = 0;
  bool available = false;
  std::string message;
  std::optional<std::uint16_t> suggestedPort;
  std::string lanIp;
  std::string address;

  static const json::Kind& json_kind();
};

struct JavaInstallation {
  std::string path;
  std::string version;
  std::uint32_t majorVersion = 0;
  std::optional<std::string> vendor;
  bool recommended = false;

  static const json::Kind& json_kind();
};

// A server's files.

struct LogFileEntry {
  std::string name;
  std::string path;
  std::uint64_t sizeBytes = 0;
  std::optional<std::string> modifiedAt;
  std::string kind;  // "log" or "crash"

  static const json::Kind& json_kind();
};

struct DiagnosticFinding {
  std::string id;
  std::string severity;
  std::string type;
  std::string summary;
  std::string cause;
  std::string impact;
  std::string solution;
  std::string recommendation;
  std::vector<std::string> relatedLines;

  static const json::Kind& json_kind();
};

struct PlayerEntry {
  std::string name;
  std::optional<std::string> uuid;

  static const json::Kind& json_kind();
};

struct PlayerOverview {
  std::vector<PlayerEntry> known;
  std::vector<PlayerEntry> ops;
  std::vector<PlayerEntry> whitelist;
  std::vector<PlayerEntry> banned;

  static const json::Kind& json_kind();
};

struct MapPluginStatus {
  bool installed = false;
  bool supportedServer = false;
  std::string kind;  // "none" when no map plugin was found
  std::optional<std::string> pluginName;
  std::optional<std::string> pluginFile;
  std::optional<std::string> configPath;
  std::uint16_t port = 0;
  bool enabled = false;
  std::string localUrl;
  std::string lanUrl;
  std::string message;

  static const json::Kind& json_kind();
};

struct AntiXrayStatus {
  bool supported = false;
  std::string layout;  // "modern", "legacy" or "unsupported"
  std::optional<std::string> configPath;
  bool exists = false;
  bool supportsEngineMode3 = false;
  std::optional<std::string> backupPath;
  AntiXrayConfig config;
  std::string message;

  static const json::Kind& json_kind();
};

struct WorldEntry {
  std::string name;
  std::string path;
  std::uint64_t sizeBytes = 0;
  std::string dimension;
  std::optional<std::string> modifiedAt;

  static const json::Kind& json_kind();
};

// The folder picker's reply is an optional one: null when no folder was chosen.
struct WorldFolderPreview {
  std::string sourcePath;
  std::string name;
  std::uint64_t sizeBytes = 0;
  bool hasNether = false;
  bool hasEnd = false;
  std::uint64_t playerDataCount = 0;

  static const json::Kind& json_kind();
};

// What a folder typed into the creation form holds: "missing", "empty", "server" (an existing
// server's, with the valid port its server.properties holds) or "other" (the user's own files).
struct ChosenFolderInfo {
  std::string kind;
  std::optional<std::uint16_t> port;
  // Of a folder that gets the server in a sub-folder: one of the user's own places (the home, a
  // folder above it, a standard folder), and up to five of the items in the way with the count of
  // the rest.
  bool userFolder = false;
  std::vector<std::string> inTheWay;
  std::uint32_t moreInTheWay = 0;

  static const json::Kind& json_kind();
};

struct WorldImportResult {
  std::string worldName;
  std::optional<std::string> backupPath;
  std::uint64_t sizeBytes = 0;
  std::vector<std::string> importedDimensions;
  std::string message;

  static const json::Kind& json_kind();
};

struct BackupEntry {
  std::string id;
  std::string serverId;
  std::string kind;
  std::string path;
  std::string createdAt;
  std::uint64_t sizeBytes = 0;

  static const json::Kind& json_kind();
};

// Content.

// One market search hit.
struct MarketItem {
  std::string projectId;
  std::string title;
  std::string description;
  std::optional<std::string> author;
  std::uint64_t downloads = 0;
  std::uint64_t follows = 0;
  std::optional<std::string> latestVersion;
  std::optional<std::string> updatedAt;
  std::optional<std::string> iconUrl;
  std::optional<std::string> slug;
  std::vector<std::string> categories;
  std::optional<std::string> license;
  std::string kind;
  std::string serverEnvironment;
  bool compatible = false;
  std::string compatibilityMessage;

  static const json::Kind& json_kind();
};

struct MarketSearchResult {
  std::vector<MarketItem> items;
  std::uint64_t totalHits = 0;
  std::uint32_t offset = 0;
  std::uint32_t limit = 0;
  std::string loader;  // the accepted loader names joined by ", "
  std::string kind;
  std::string source;
  std::string message;

  static const json::Kind& json_kind();
};

struct MarketInstallResult {
  std::vector<MarketInstalledItem> installed;
  std::string backupPath;
  std::string message;

  static const json::Kind& json_kind();
};

struct PluginFileInfo {
  std::string name;
  std::string fileName;
  std::string path;
  std::uint64_t sizeBytes = 0;

  static const json::Kind& json_kind();
};
