#pragma once

// What an adoption found of the server's own in a folder the user added: the record that lets a
// later full deletion tell the server's items from the user's. Written once, when the folder is
// adopted in place, as ".quellorin-adopted.json" (the program's own item, so a backup, a restore
// and a deletion treat it as such); folders made by the program itself have none.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace platform {
class FolderHandle;
}

namespace storage {

inline constexpr std::string_view kAdoptionRecordName = ".quellorin-adopted.json";

struct AdoptionRecord {
  std::uint32_t formatVersion = 1;
  std::string adoptedAt;  // RFC 3339, local time
  // Top-level names the adoption judged the server's (never the whole listing: what is not named
  // here was the user's, or was made after the adoption).
  std::vector<std::string> serverItems;
  // Top-level JARs and scripts the old launcher named (its core under a release name, a loader's
  // launch JAR), the server's although their names are no server's own.
  std::vector<std::string> launcherItems;

  static const json::Kind& json_kind();
};

// The record written beneath the held server folder (atomically, with the server files' siblings).
std::expected<void, std::string> write_adoption_record(const platform::FolderHandle& server, const AdoptionRecord& record);

// The folder's record; none when the folder was never adopted. A record that is no longer valid
// JSON (edited by hand) fails with the JSON layer's text.
std::expected<std::optional<AdoptionRecord>, std::string> read_adoption_record(const platform::FolderHandle& server);

}  // namespace storage
