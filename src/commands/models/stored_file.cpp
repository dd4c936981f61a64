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

constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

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
  if (!utf8::valid(*bytes)) return std::unexpected(kNotUtf8);
  return std::move(*bytes);
}

std::expected<void, std::string> read_lines(const std::filesystem::path& path,
                                            const std::function<void(std::string_view line)>& on_line) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(errno_text());
  // A LF byte is never part of a longer UTF-8 sequence, so checking each line checks the file.
  auto emit = [&](std::string_view line, bool ended) -> bool {
    if (!utf8::valid(line)) return false;
    if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    on_line(line);
    return true;
  };
  std::string buffer(1 << 20, '\0');
  std::string partial;  // the start of a line that runs past the end of the buffer
  for (;;) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    std::string_view chunk(buffer.data(), n);
    while (!chunk.empty()) {
      std::size_t end = chunk.find('\n');
      if (end == std::string_view::npos) {
        partial.append(chunk);
        break;
      }
      bool ok;
      if (partial.empty()) {
        ok = emit(chunk.substr(0, end), true);
      } else {
        partial.append(chunk.substr(0, end));
        ok = emit(partial, true);
        partial.clear();
      }
      if (!ok) return std::unexpected(kNotUtf8);
      chunk.remove_prefix(end + 1);
    }
    if (n < buffer.size()) break;
  }
  if (std::ferror(file.get())) return std::unexpected(errno_text());
  if (!partial.empty() && !emit(partial, false)) return std::unexpected(kNotUtf8);
  return {};
}

std::expected<void, std::string> write_text(const std::filesystem::path& path, std::string_view text) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return std::unexpected(errno_text());
  if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) return std::unexpected(errno_text());
  if (std::fclose(file.release()) != 0) return std::unexpected(errno_text());
  return {};
}

}  // namespace stored_file
