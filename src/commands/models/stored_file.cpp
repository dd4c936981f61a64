#include "commands/models/stored_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/utf8.h"

namespace stored_file {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string errno_text() { return std::strerror(errno); }

}  // namespace

std::expected<std::string, std::error_code> read_bytes(const std::filesystem::path& path) {
  auto fail = [] { return std::unexpected(std::error_code(errno, std::system_category())); };
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail();
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    text.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  // A folder opens but does not read: the error shows up here.
  if (std::ferror(file.get())) return fail();
  return text;
}

std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
  auto bytes = read_bytes(path);
  if (!bytes) return std::unexpected(std::string(std::strerror(bytes.error().value())));
  if (!utf8::valid(*bytes)) return std::unexpected("stream did not contain valid UTF-8");
  return std::move(*bytes);
}

std::expected<void, std::string> write_text(const std::filesystem::path& path, std::string_view text) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return std::unexpected(errno_text());
  if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) return std::unexpected(errno_text());
  if (std::fclose(file.release()) != 0) return std::unexpected(errno_text());
  return {};
}

}  // namespace stored_file
