#pragma once

// Names the calling thread for debuggers and process listings.

#include <string_view>

namespace platform {

// Linux keeps 15 bytes; a longer name is cut. A name that cannot be set is ignored.
void set_current_thread_name(std::string_view name);

}  // namespace platform
