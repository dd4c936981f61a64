#pragma once

// A mutex over data that remembers when a holder left by an exception ("poisoned"), so that the
// next holder can tell the data may be half-changed. The guard still gives access to the data when
// the lock is poisoned: some users carry on regardless (the running-process table), others turn the
// state into an error (see `lock_error_text`).
//
//   Poisonable<std::map<std::string, Child>> table;
//   auto guard = table.lock();
//   if (guard.poisoned()) { ... }
//   guard->emplace(id, std::move(child));

#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

namespace common {

// The one English error text of the program, for a lock whose previous holder failed.
inline constexpr std::string_view poisoned_lock_text = "poisoned lock: another task failed inside";

template <class T>
class Poisonable {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
        lock_ = std::move(other.lock_);
        exceptions_ = other.exceptions_;
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    // True when a holder before this one (or this one, through the test seam) failed inside.
    bool poisoned() const { return owner_ != nullptr && owner_->is_poisoned(); }

    T& operator*() const { return owner_->data_; }
    T* operator->() const { return &owner_->data_; }

    // For condition variables (std::condition_variable works on std::unique_lock<std::mutex>).
    std::unique_lock<std::mutex>& native() { return lock_; }

    // Releases the lock before the guard goes out of scope.
    void unlock() { release(); }

   private:
    friend class Poisonable;
    explicit Guard(Poisonable& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}

    void release() {
      if (owner_ == nullptr) return;
      // More exceptions in flight than when the lock was taken: this holder is leaving by one.
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true, std::memory_order_relaxed);
      lock_.unlock();
      owner_ = nullptr;
    }

    Poisonable* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Poisonable() = default;
  template <class... Args>
  explicit Poisonable(std::in_place_t, Args&&... args) : data_(std::forward<Args>(args)...) {}
  Poisonable(const Poisonable&) = delete;
  Poisonable& operator=(const Poisonable&) = delete;

  Guard lock() { return Guard(*this); }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_relaxed); }
  void clear_poison() { poisoned_.store(false, std::memory_order_relaxed); }

  // Test seam: the state a holder leaves behind when it fails inside.
  void poison_for_test() { poisoned_.store(true, std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T data_{};
};

struct NoData {};

// A poisonable lock that guards no data of its own (it orders work, e.g. on a file).
using PoisonableMutex = Poisonable<NoData>;

}  // namespace common
