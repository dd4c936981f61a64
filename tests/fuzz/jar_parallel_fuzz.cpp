// JAR inspection of an archive with over 4 MiB of packed data, whose entries the parallel reader of
// our own unpacks (falling back to libzip on any doubt): the archive as written passes, and each
// run changes its bytes as the input says (see jar_archives.h). One archive serves every run:
// making it costs more than inspecting it, and each inspection makes every thread's buffers anew,
// so a run makes one of the two changes.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "jar_archives.h"

namespace {

// Past the parallel reader's threshold of packed data, stored so that it stays that large.
constexpr std::size_t kLargeEntry = (4u << 20) + 4096;

const jar_fuzz::Made& large_archive() {
  static const jar_fuzz::Made made = [] {
    std::string stored;
    for (std::uint32_t i = 0; stored.size() < kLargeEntry; ++i) stored += std::to_string(i * 2654435761u) + ",";
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i % 97) + " of a class file\n";
    auto out = jar_fuzz::make_archive(std::move(stored), [&](jar_fuzz::ZipBuilder& zip) {
      zip.file("com/example/Big.class", text);
      zip.file("com/example/Small.class", "\xca\xfe\xba\xbe");
      zip.file("com/example/Kept.class", text.substr(0, 9000), jar_fuzz::ZipMethod::stored);
    });
    if (!jar_fuzz::passes(out.bytes)) std::abort();
    return out;
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const jar_fuzz::Made& made = large_archive();
  FuzzedDataProvider input(data, size);
  // One buffer for every changed copy: its pages are not made anew each run.
  static std::string changed;
  if (input.ConsumeBool()) {
    jar_fuzz::check_changed_data(made, input, changed);
  } else {
    jar_fuzz::check_changed_bytes(made, input, changed);
  }
  return 0;
}
