#pragma once

// Archives for the JAR inspection targets, made with the tests' ZIP writer, and the checks made on
// them: an archive as written passes; one byte changed inside its stored entry's data fails (the
// CRC-32 no longer fits) whichever path checks it; any other change of bytes gives a verdict.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "commands/storage/jar_inspection.h"
#include "support/zip_builder.h"

namespace jar_fuzz {

using testing_support::ZipBuilder;
using testing_support::ZipMethod;

inline constexpr std::size_t kLocalHeader = 30;
inline const std::string kStoredName = "data/first.bin";

struct Made {
  std::string bytes;
  // Where the stored entry's data lies in `bytes`; it is the archive's first entry.
  std::size_t stored_data = 0;
  std::size_t stored_size = 0;
};

// The stored entry first, then the rest as `more` adds them, then the manifest.
template <class More>
Made make_archive(std::string stored, More more) {
  ZipBuilder zip;
  Made made;
  made.stored_data = kLocalHeader + kStoredName.size();
  made.stored_size = stored.size();
  zip.file(kStoredName, std::move(stored), ZipMethod::stored);
  more(zip);
  zip.file("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n");
  made.bytes = zip.bytes();
  return made;
}

// The verdict, which must be the one (and the same text) the check through libzip alone gives: the
// program reads plain archives without libzip.
inline bool passes(std::string_view bytes) {
  const auto verdict = storage::inspect_jar_bytes(bytes);
  const auto through_libzip = storage::inspect_jar_bytes_through_libzip(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (verdict.has_value() != through_libzip.has_value()) std::abort();
  if (!verdict && verdict.error() != through_libzip.error()) std::abort();
  return verdict.has_value();
}

// One byte of the stored entry's data changed: the inspection must fail.
inline void check_changed_data(const Made& made, FuzzedDataProvider& input, std::string& changed) {
  if (made.stored_size == 0) return;
  changed.assign(made.bytes);
  const std::size_t at = made.stored_data + input.ConsumeIntegralInRange<std::size_t>(0, made.stored_size - 1);
  changed[at] = static_cast<char>(changed[at] ^ input.ConsumeIntegralInRange<std::uint8_t>(1, 255));
  if (passes(changed)) std::abort();
}

// Up to eight bytes changed anywhere, or (as often) past the stored data: the other entries, the
// directory, the end record.
inline void check_changed_bytes(const Made& made, FuzzedDataProvider& input, std::string& changed) {
  changed.assign(made.bytes);
  const std::size_t after_stored = made.stored_data + made.stored_size;
  const int changes = input.ConsumeIntegralInRange(1, 8);
  for (int i = 0; i < changes; ++i) {
    const std::size_t from = input.ConsumeBool() ? after_stored : 0;
    const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(from, changed.size() - 1);
    changed[at] = static_cast<char>(input.ConsumeIntegral<std::uint8_t>());
  }
  (void)passes(changed);
}

}  // namespace jar_fuzz
