#pragma once

// Transfers side by side (through `common::OrderedJobs`): how many a download step keeps in flight,
// and their progress shown as one transfer after another.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace market {

// The number of transfers a download step keeps in flight, each on a connection of its own.
inline constexpr std::size_t kParallelTransfers = 8;

// Progress of transfers that run side by side, in the form of one after another: only the current
// transfer (the one its caller takes next) is shown; what a later one received shows once it
// becomes current, so a bar never goes back.
class CurrentTransferProgress {
 public:
  using Show = std::function<void(std::size_t index, std::uint64_t received, std::optional<std::uint64_t> total)>;

  CurrentTransferProgress(std::size_t count, Show show) : show_(std::move(show)), seen_(count) {}

  // From the transfer's thread, after each piece.
  void received(std::size_t index, std::uint64_t bytes, std::optional<std::uint64_t> total) {
    std::lock_guard lock(mutex_);
    seen_[index] = {true, bytes, total};
    if (index == current_) show_(index, bytes, total);
  }

  // Transfer `index` becomes current: `first` (when given), then what it has received so far.
  void make_current(std::size_t index, const std::function<void()>& first = {}) {
    std::lock_guard lock(mutex_);
    current_ = index;
    if (index >= seen_.size()) return;
    if (first) first();
    if (const Seen& seen = seen_[index]; seen.any) show_(index, seen.received, seen.total);
  }

 private:
  struct Seen {
    bool any = false;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
  };

  Show show_;
  std::mutex mutex_;
  std::size_t current_ = 0;
  std::vector<Seen> seen_;
};

}  // namespace market
