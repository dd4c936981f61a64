#include "commands/storage/data_dir.h"

#include <cstdlib>
#include <optional>
#include <system_error>

#include "common/env.h"
#include "common/error_text.h"
#include "common/try.h"

namespace storage {
namespace fs = std::filesystem;
namespace {

// An empty LOCALAPPDATA counts as unset: a data folder relative to the working folder would make
// the registry vanish whenever the program starts somewhere else. A relative XDG_DATA_HOME is
// ignored, as the XDG rules say.
std::optional<fs::path> data_home() {
  if (auto local = common::env_value("LOCALAPPDATA")) return fs::path(*local);
  if (auto xdg = common::env_value("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) return fs::path(*xdg);
  if (auto home = common::env_value("HOME")) return fs::path(*home) / ".local" / "share";
  return std::nullopt;
}

std::expected<fs::path, std::string> created(fs::path folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  return folder;
}

}  // namespace

std::expected<fs::path, std::string> app_data_dir() {
  auto home = data_home();
  if (!home) return std::unexpected(std::string(kNoDataHome));
  return created(*home / "Quellorin");
}

std::expected<fs::path, std::string> servers_root_dir() {
  return created(TRY(app_data_dir()) / "servers");
}

}  // namespace storage
