#pragma once

// The records of "quellorin-market-lock.json" in the server folder itself (beside its content folder). The same item form is
// the reply of the installed-items list and part of the install reply.

#include <string>
#include <vector>

#include "json/record.h"

struct MarketInstalledItem {
  std::string projectId;
  std::string title;
  std::string versionId;
  std::string versionNumber;
  std::string fileName;
  std::string sha512;  // hexadecimal, the digest the download was checked against
  std::string loader;
  std::string kind;  // "plugin" or "mod", as the lock's
  bool required = false;  // pulled in as another item's dependency
  std::string installedAt;

  static const json::Kind& json_kind();
};

struct MarketLock {
  std::string minecraftVersion;
  std::string core;
  std::string kind;
  std::vector<MarketInstalledItem> items;

  static const json::Kind& json_kind();
};
