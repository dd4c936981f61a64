#include "commands/core/core_versions.h"
#include "common/try.h"
#include "main/command_rows.h"

namespace dispatch {
namespace {

Reply list_core_versions(const Call& call) {
  auto core = TRY(call.arg<std::string>("core"));
  return reply(core::list_core_versions(core));
}

const CommandRow kRows[] = {
    {"list_core_versions", RunsOn::Task, &list_core_versions},
};

}  // namespace

std::span<const CommandRow> cores_rows() { return kRows; }

}  // namespace dispatch
