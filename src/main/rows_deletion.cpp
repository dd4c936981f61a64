#include <nlohmann/json.hpp>

#include "commands/server/server_deletion.h"
#include "common/try.h"
#include "json/writer.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

// The reply stays true; what a full deletion left in the folder, or where the link that named the
// folder led, goes to the page as an event, which it sees before the reply.
Reply delete_server(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  auto delete_files = TRY(call.optional_arg<bool>("deleteFiles"));
  const server::FilesKept kept = TRY(server::delete_server(call.state(), id, delete_files.value_or(false)));
  if (kept.link) {
    call.app.emit("server-folder-link-kept",
                  json::write_compact(nlohmann::json{
                      {"serverId", id}, {"target", kept.link->target}, {"folderExists", kept.link->folder_exists}}));
  }
  if (kept.count > 0) {
    call.app.emit("server-files-kept",
                  json::write_compact(nlohmann::json{{"serverId", id}, {"count", kept.count}, {"folder", kept.folder}}));
  }
  return std::string("true");
}

const CommandRow kRows[] = {
    {"delete_server", RunsOn::Task, &delete_server},
};

}  // namespace

std::span<const CommandRow> deletion_rows() { return kRows; }

}  // namespace dispatch
