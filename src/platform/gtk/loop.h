#pragma once

// Work handed to the GTK main loop from any thread.

#include <functional>

namespace platform::gtk {

// Queues `work` on the main loop (in order of posting); callable from any thread.
void post_to_loop(std::function<void()> work);

// Runs `work` now when called on the main loop's thread, else queues it there.
void on_loop(std::function<void()> work);

// Names the calling thread as the one that will run the main loop, so that work asked for on it
// before the loop starts (the set-up step) happens at once, not after the first iteration.
void mark_loop_thread();

}  // namespace platform::gtk
