#include "main/command_rows.h"

namespace dispatch {

std::span<const CommandRow> storage_rows() { return {}; }

}  // namespace dispatch
