#include "commands/models/stored_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "commands/storage/closures.h"
#include "common/text.h"
#include "common/utf8.h"

namespace stored_file {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The one form of file-system errors: the system's message and " (os error N)".
std::string errno_text() { return storage::error_text(std::error_code(errno, std::system_category())); }

constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

}  // namespace

std::expected<std::string, std::error_code> read_bytes(const std::filesystem::path& path) {
  auto fail = [] { return std::unexpected(std::error_code(errno, std::system_category())); };
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail();
  std::string text;
  // Large files (a server's whole log) are read straight into one buffer of their size.
  std::error_code ec;
  if (auto size = std::filesystem::file_size(path, ec); !ec) text.reserve(size);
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
  if (!bytes) return std::unexpected(storage::error_text(bytes.error()));
  if (!utf8::valid(*bytes)) return std::unexpected(kNotUtf8);
  return std::move(*bytes);
}

std::expected<void, std::string> read_text_lines(const std::filesystem::path& path,
                                                 const std::function<void(std::string_view lines)>& lines) {
  // Small enough to stay in the processor cache between the read and the scan.
  constexpr std::size_t kPiece = 256 << 10;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(errno_text());
  // One buffer for the whole file: what follows the last line feed waits for the next read. A
  // line feed is one byte of its own in UTF-8, so no sequence is ever cut.
  std::string buffer;
  std::size_t kept = 0;
  for (;;) {
    buffer.resize(kept + kPiece);
    std::size_t n = std::fread(buffer.data() + kept, 1, kPiece, file.get());
    std::size_t filled = kept + n;
    bool last = n < kPiece;
    if (last && std::ferror(file.get())) return std::unexpected(errno_text());
    std::string_view data(buffer.data(), filled);
    std::size_t end = last ? filled : data.rfind('\n') + 1;  // 0 when no line feed: keep it all
    if (end > 0) {
      if (!utf8::valid(data.substr(0, end))) return std::unexpected(kNotUtf8);
      lines(data.substr(0, end));
    }
    if (last) return {};
    kept = filled - end;
    buffer.erase(0, end);
  }
}

std::expected<void, std::string> read_lines(const std::filesystem::path& path,
                                            const std::function<void(std::string_view line)>& on_line) {
  return read_text_lines(path, [&](std::string_view lines) {
    for (std::string_view line : common::split_lines(lines)) on_line(line);
  });
}

std::expected<void, std::string> write_text(const std::filesystem::path& path, std::string_view text) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return std::unexpected(errno_text());
  if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) return std::unexpected(errno_text());
  if (std::fclose(file.release()) != 0) return std::unexpected(errno_text());
  return {};
}

}  // namespace stored_file
