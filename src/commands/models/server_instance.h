#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace json {
struct Kind;
}

// One managed server as kept in servers.json and sent to the page. Members are named like their
// JSON keys and stand in the order of both written forms.
struct ServerInstance {
  std::string id;
  std::string name;
  std::string path;
  std::string minecraftVersion;
  std::string core;
  std::string coreDisplayName;
  std::uint32_t ramMb = 0;
  std::uint16_t port = 0;
  std::string status;
  std::optional<std::string> javaPath;
  std::string createdAt;
  std::optional<std::string> lastStartedAt;
  bool autoUpdate = false;
  bool updateNotifications = false;

  static const json::Kind& json_kind();
  friend bool operator==(const ServerInstance&, const ServerInstance&) = default;
};

// The status texts the program writes. The record keeps whatever text is stored, so these are not
// an enumeration; "starting" is only ever read.
struct ServerStatus {
  static constexpr std::string_view stopped = "stopped";
  static constexpr std::string_view running = "running";
  static constexpr std::string_view stopping = "stopping";
  static constexpr std::string_view error = "error";
  static constexpr std::string_view starting = "starting";
};
