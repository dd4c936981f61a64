/*
 * Maps the adoption record to JSON and back, and keeps it as one file directly in a held server
 * folder. A single field table serves both directions; writing goes through the atomic replacement
 * of server files, and reading through the size-limited managed read.
 */
#include "commands/storage/adoption_record.h"

#include <fmt/format.h>

#include "commands/storage/atomic_file.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "common/try.h"
#include "platform/folder_handle.h"

const json::Kind& storage::AdoptionRecord::json_kind() {
  // Static, since the caller gets a reference to its kind that must outlive the call.
  static const json::RecordDesc desc("AdoptionRecord", {
      json::field<&AdoptionRecord::formatVersion>("formatVersion"),
      json::field<&AdoptionRecord::adoptedAt>("adoptedAt"),
      json::field<&AdoptionRecord::serverItems>("serverItems", json::Defaulted),
      json::field<&AdoptionRecord::launcherItems>("launcherItems", json::Defaulted),
  });
  return desc.kind;
}

namespace storage {

std::expected<void, std::string> write_adoption_record(const platform::FolderHandle& server, const AdoptionRecord& record) {
  return replace_server_file(server, kAdoptionRecordName, json::to_pretty(record) + "\n");
}

std::expected<std::optional<AdoptionRecord>, std::string> read_adoption_record(const platform::FolderHandle& server) {
  const std::optional<std::string> text = TRY(read_managed_file(server, kAdoptionRecordName, stored_file::kRecordReadLimit));
  // An absent file is a success without a record; a failed read has already returned through TRY,
  // and only a parse error gets the path put before it here.
  if (!text) return std::nullopt;
  auto record = json::from_text<AdoptionRecord>(*text);
  if (!record) return std::unexpected(fmt::format("{}: {}", path_text(server.path_of(kAdoptionRecordName)), record.error()));
  return std::optional<AdoptionRecord>(std::move(*record));
}

}  // namespace storage
