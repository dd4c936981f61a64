// The modpack reader on any bytes: an ".mrpack" file as it is, and archives made around any index
// text. An index that reads as a supported pack reads the same from its archive; the loader and
// the server sides of its files give a value or an error text.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

#include "commands/modpacks/modpack_index.h"
#include "common/text.h"
#include "json/record.h"
#include "support/zip_builder.h"

namespace {

using testing_support::ZipBuilder;

// The archive's bytes as a file in memory, the same one for every run (nothing reaches the disk).
std::filesystem::path archive_file(std::string_view bytes) {
  static const int fd = memfd_create("fuzz.mrpack", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

void use(const MrpackIndex& index) {
  (void)modpacks::resolve_modpack_loader(index.dependencies);
  if (auto sides = modpacks::collect_mrpack_env_sides(index.files)) {
    if (sides->size() != index.files.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte chooses: the other bytes as the file, or an archive made around them.
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (auto index = modpacks::read_modpack_index(archive_file(bytes))) use(*index);
    return 0;
  }
  FuzzedDataProvider input(data + 1, size - 1);
  ZipBuilder zip;
  const bool twice = input.ConsumeIntegralInRange(0, 15) == 0;
  const bool nested = input.ConsumeIntegralInRange(0, 15) == 0;
  zip.file("overrides/config/a.txt", input.ConsumeRandomLengthString(64));
  const std::string text = input.ConsumeRemainingBytesAsString();
  zip.file(nested ? "pack/modrinth.index.json" : "modrinth.index.json", text);
  if (twice) zip.file("modrinth.index.json", text);

  auto read = modpacks::read_modpack_index(archive_file(zip.bytes()));
  if (read) use(*read);
  if (nested || twice) {
    if (read) std::abort();  // exactly one index at the root
    return 0;
  }
  auto parsed = json::from_text<MrpackIndex>(text);
  const bool supported = parsed && parsed->formatVersion == 1 && parsed->game == "minecraft" &&
                         !common::is_blank(parsed->name) && !common::is_blank(parsed->versionId);
  if (supported != read.has_value()) std::abort();
  if (read && (read->name != parsed->name || read->files.size() != parsed->files.size() ||
               read->dependencies != parsed->dependencies)) {
    std::abort();
  }
  return 0;
}
