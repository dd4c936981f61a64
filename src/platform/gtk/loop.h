#pragma once

// Work handed to the GTK main loop from any thread.

#include <functional>

namespace platform::gtk {

// Queues `work` on the main loop (in order of posting); callable from any thread.
void post_to_loop(std::function<void()> work);

// Runs `work` now when called on the main loop's thread, else queues it there.
void on_loop(std::function<void()> work);

}  // namespace platform::gtk
