#include "commands/server/launch.h"
#include "commands/server/server_deletion.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply delete_server(const Call& call) {
  auto id = TRY(call.arg<std::string>("serverId"));
  auto delete_files = TRY(call.optional_arg<bool>("deleteFiles"));
  // The table stays locked until the removal ends, so no start can slip in meanwhile.
  auto servers = server::lock_servers(call.state());
  if (servers->contains(id))
    return std::unexpected(std::string("서버 실행 중에는 목록에서 제거할 수 없습니다. 먼저 서버를 종료해 주세요."));
  return reply(server::delete_stopped_server(id, delete_files.value_or(false)));
}

const CommandRow kRows[] = {
    {"delete_server", RunsOn::Window, &delete_server},
};

}  // namespace

std::span<const CommandRow> deletion_rows() { return kRows; }

}  // namespace dispatch
