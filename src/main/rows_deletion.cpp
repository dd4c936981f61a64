#include "commands/server/server_deletion.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply delete_server(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  auto delete_files = TRY(call.optional_arg<bool>("deleteFiles"));
  return reply(server::delete_server(call.state(), id, delete_files.value_or(false)));
}

const CommandRow kRows[] = {
    {"delete_server", RunsOn::Task, &delete_server},
};

}  // namespace

std::span<const CommandRow> deletion_rows() { return kRows; }

}  // namespace dispatch
