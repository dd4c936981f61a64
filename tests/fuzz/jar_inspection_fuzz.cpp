// JAR inspection, entry by entry through libzip: the input's bytes as they are, or (first byte
// odd) a small archive made from them, as written and changed (see jar_archives.h).

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "jar_archives.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    (void)jar_fuzz::passes(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
  }
  FuzzedDataProvider input(data + 1, size - 1);
  const auto made = jar_fuzz::make_archive(input.ConsumeRandomLengthString(512), [&](jar_fuzz::ZipBuilder& zip) {
    const int count = input.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < count; ++i) {
      const auto method = input.ConsumeBool() ? jar_fuzz::ZipMethod::deflate : jar_fuzz::ZipMethod::stored;
      zip.level(input.ConsumeIntegralInRange(0, 9));
      zip.file("com/example/Entry" + std::to_string(i) + ".class", input.ConsumeRandomLengthString(2048), method);
    }
  });
  if (!jar_fuzz::passes(made.bytes)) std::abort();
  std::string changed;
  jar_fuzz::check_changed_data(made, input, changed);
  jar_fuzz::check_changed_bytes(made, input, changed);
  return 0;
}
