/*
 * Answers a call for the storage status by finding the data folder and examining it through the
 * system's volume queries; without a folder the reply is that lookup's error.
 */
#include "commands/storage/data_dir.h"
#include "commands/storage/storage_status.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply get_storage_status(const Call&) {
  auto dir = storage::app_data_dir();
  if (!dir) return std::unexpected(dir.error());
  return reply(storage::storage_status_of(*dir, storage::system_volume_queries()));
}

const CommandRow kRows[] = {
    {"get_storage_status", RunsOn::Task, &get_storage_status},
};

}  // namespace

std::span<const CommandRow> storage_rows() { return kRows; }

}  // namespace dispatch
