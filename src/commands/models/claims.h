#pragma once

// One operation of a kind on one key (a server id, a schedule id, a server's file) at a time. A
// claim holds its key in a set of the application state for as long as it lives. The waiting form
// lets the next claim on a held key wait until the first is let go; the refusing form answers the
// caller's busy text at once.
//
// The set is never left half-changed: a key's node is made before the lock is taken, so nothing
// under the lock can throw. Only the test seam poisons it; a poisoned set refuses claims and
// counts with the poisoned-lock text and reports every key as held, while a waiting claim looks
// at the keys alone.

#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "common/mutex.h"

class Claims;

// A held claim; let go when it goes out of scope.
class Claim {
 public:
  Claim(Claim&& other) noexcept;
  Claim& operator=(Claim&&) = delete;
  ~Claim();

 private:
  friend class Claims;
  Claim(Claims& claims, std::string key) : claims_(&claims), key_(std::move(key)) {}
  Claims* claims_;
  std::string key_;
};

class Claims {
 public:
  // The waiting form: waits until no claim holds `key`, then holds it.
  Claim take(std::string key);
  // The refusing form: holds `key`, or is refused with `busy_text` while another claim holds it.
  std::expected<Claim, std::string> try_take(std::string key, std::string_view busy_text);

  bool holds(std::string_view key);
  std::expected<std::size_t, std::string> count();

  void poison_for_test() { held_.poison_for_test(); }

 private:
  friend class Claim;
  void release(const std::string& key);
  common::Poisonable<std::set<std::string, std::less<>>> held_;
  std::condition_variable released_;
};
