#pragma once

// The test seam of the file layer. Every file copy, removal and rename of file_tree.h (and so of
// folder_transaction.h), and every exchange and rename of tree_swap.h (as a rename step), passes
// through here (and a server folder's deletion, which takes its own step): it is counted, and a
// test can make the Nth step of a kind fail (as a file held open by another program or a full disk
// would; tests run as root, where permissions stop nothing), or run a hook before each step.
//
//   storage::file_faults::Scope faults;                     // a clean plan, reset again at the end
//   storage::file_faults::fail_nth(Step::rename, 2);        // the second rename from now fails
//   storage::file_faults::fail_nth(Step::copy, 5, Fault::disk_full);
//   ... run the operation ...
//   storage::file_faults::count(Step::copy);                // how many copies it took

#include <cstddef>
#include <functional>
#include <system_error>

namespace storage::file_faults {

enum class Step { copy, remove, rename };

enum class Fault {
  io_error,   // the step fails before it changes anything ("Input/output error")
  disk_full,  // a copy writes half the file, then fails ("No space left on device")
};

// The `nth` step of this kind from now on (1 = the next one) fails once; other plans stay.
void fail_nth(Step step, std::size_t nth, Fault fault = Fault::io_error);

// Called before every step, on the thread that takes it (none: no hook).
void before_each_step(std::function<void(Step)> hook);

// The programs' test seam: with QUELLORIN_TEST_STEP_LATCH naming a folder that holds the FIFOs
// "reached" and "release", the first step from now on writes a line to "reached" and then waits
// for a line on "release" (a test holds a long operation there); later steps pass.
void latch_first_step_from_env();

// The steps of a kind taken since the last reset.
std::size_t count(Step step);

// No plans, no hook, counts at 0.
void reset();

class Scope {
 public:
  Scope() { reset(); }
  ~Scope() { reset(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

// For the file layer: counts the step and answers its planned failure (an empty code: none).
std::error_code take(Step step);

}  // namespace storage::file_faults
