#pragma once

#include <memory>

namespace platform {
class ChildProcess;
}

// One server process that this program started: an entry of the running-process table.
struct RunningServer {
  std::shared_ptr<platform::ChildProcess> process;
};
