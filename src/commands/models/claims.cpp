/*
 * Hands out exclusive holds on keys kept in one mutex-guarded set: a claim is made once its key is
 * in, and its destructor takes the key out and wakes the waiters. Each claim points back at its
 * `Claims` object, which must therefore outlive it.
 */
#include "commands/models/claims.h"

#include <utility>

namespace {

// The key's node, allocated before the set's lock is taken.
std::set<std::string, std::less<>>::node_type node_of(const std::string& key) {
  std::set<std::string, std::less<>> one{key};
  return one.extract(one.begin());
}

}  // namespace

Claim Claims::take(std::string key) {
  auto node = node_of(key);
  auto held = held_.lock();
  // Only the keys are tested, so poisoning does not stop a waiter. The mutex is free while it
  // sleeps, which lets `release` get in.
  released_.wait(held.native(), [&] { return !held->contains(key); });
  held->insert(std::move(node));
  return Claim(*this, std::move(key));
}

std::expected<Claim, std::string> Claims::try_take(std::string key, std::string_view busy_text) {
  auto node = node_of(key);
  auto held = held_.lock();
  if (held.poisoned()) return std::unexpected(std::string(common::poisoned_lock_text));
  // A duplicate key leaves the set as it was, and the failed insert is itself the test for another
  // holder, so check and hold are one step.
  if (!held->insert(std::move(node)).inserted) return std::unexpected(std::string(busy_text));
  return Claim(*this, std::move(key));
}

bool Claims::holds(std::string_view key) {
  auto held = held_.lock();
  return held.poisoned() || held->contains(key);
}

std::expected<std::size_t, std::string> Claims::count() {
  auto held = held_.lock();
  if (held.poisoned()) return std::unexpected(std::string(common::poisoned_lock_text));
  return held->size();
}

void Claims::release(const std::string& key) {
  // The guard is a temporary that unlocks at the semicolon, before the wake-up. All waiters are
  // woken because claims on different keys share one condition variable.
  held_.lock()->erase(key);
  released_.notify_all();
}

// Clearing the source's pointer leaves only one of the two destructors to release the key.
Claim::Claim(Claim&& other) noexcept : claims_(std::exchange(other.claims_, nullptr)), key_(std::move(other.key_)) {}

Claim::~Claim() {
  if (claims_ != nullptr) claims_->release(key_);
}
