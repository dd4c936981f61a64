#include "commands/models/stored_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/error_text.h"
#include "common/text.h"
#include "common/utf8.h"

namespace stored_file {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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
  if (!bytes) return std::unexpected(common::error_text(bytes.error()));
  if (!utf8::valid(*bytes)) return std::unexpected(kNotUtf8);
  return std::move(*bytes);
}

std::expected<void, std::string> read_line_pieces(const std::filesystem::path& path,
                                                  const std::function<std::optional<std::string>(std::string piece)>& take) {
  // Small enough to stay in the processor cache between the read and the scan.
  constexpr std::size_t kPiece = 256 << 10;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(common::system_error_text(errno));
  // What follows the last line feed of a read waits for the next one, at the front of the next
  // buffer. A line feed is one byte of its own in UTF-8, so no sequence is ever cut.
  std::string buffer;
  std::size_t kept = 0;
  for (;;) {
    std::size_t n = 0;
    // Room for a piece and the start of a line, so a buffer seldom grows; not cleared first: the
    // read fills it.
    buffer.reserve(kPiece + kPiece / 8);
    buffer.resize_and_overwrite(kept + kPiece, [&](char* data, std::size_t) {
      n = std::fread(data + kept, 1, kPiece, file.get());
      return kept + n;
    });
    std::size_t filled = kept + n;
    bool last = n < kPiece;
    if (last && std::ferror(file.get())) return std::unexpected(common::system_error_text(errno));
    std::size_t end = last ? filled : std::string_view(buffer).rfind('\n') + 1;  // 0 when no line feed: keep it all
    if (end == 0) {
      if (last) return {};
      kept = filled;
      continue;
    }
    std::string rest(std::string_view(buffer).substr(end));
    buffer.resize(end);
    std::optional<std::string> next = take(std::move(buffer));
    if (!next || last) return {};
    buffer = std::move(*next);
    buffer.assign(rest);
    kept = rest.size();
  }
}

std::expected<std::string, std::string> read_last_lines(const std::filesystem::path& path, std::size_t lines) {
  constexpr std::size_t kPiece = 64 * 1024;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(common::system_error_text(errno));
  // A folder opens but has no size.
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(common::error_text(ec));
  if (lines == 0) return std::string();

  // Pieces from the end, newest first, until they hold the line feeds that end the `lines` lines
  // before the last one (a line feed at the very end ends the last line itself).
  std::vector<std::string> pieces;
  std::uintmax_t start = size;
  std::size_t feeds = 0;
  std::size_t total = 0;
  while (start > 0 && feeds < lines) {
    const std::size_t length = static_cast<std::size_t>(std::min<std::uintmax_t>(kPiece, start));
    start -= length;
    std::string piece(length, '\0');
    if (std::fseek(file.get(), static_cast<long>(start), SEEK_SET) != 0) return std::unexpected(common::system_error_text(errno));
    const std::size_t got = std::fread(piece.data(), 1, length, file.get());
    if (got != length) {
      if (std::ferror(file.get())) return std::unexpected(common::system_error_text(errno));
      return std::unexpected(common::error_text(std::make_error_code(std::errc::io_error)));
    }
    feeds += static_cast<std::size_t>(std::ranges::count(piece, '\n'));
    if (pieces.empty() && piece.ends_with('\n')) --feeds;
    total += length;
    pieces.push_back(std::move(piece));
  }
  std::string text;
  text.reserve(total);
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) text += *it;
  // A line cut at the start of the first piece read is not one of the lines.
  if (start > 0) text.erase(0, text.find('\n') + 1);
  TRY(check_utf8(text));
  return text;
}

std::expected<void, std::string> check_utf8(std::string_view text) {
  if (!utf8::valid(text)) return std::unexpected(kNotUtf8);
  return {};
}

std::expected<void, std::string> read_text_lines(const std::filesystem::path& path,
                                                 const std::function<void(std::string_view lines)>& lines) {
  std::expected<void, std::string> checked;
  auto read = read_line_pieces(path, [&](std::string piece) -> std::optional<std::string> {
    checked = check_utf8(piece);
    if (!checked) return std::nullopt;
    lines(piece);
    return piece;
  });
  if (!read) return read;
  return checked;
}

std::expected<void, std::string> read_lines(const std::filesystem::path& path,
                                            const std::function<void(std::string_view line)>& on_line) {
  return read_text_lines(path, [&](std::string_view lines) {
    for (std::string_view line : common::split_lines(lines)) on_line(line);
  });
}

std::expected<void, std::string> write_text(const std::filesystem::path& path, std::string_view text) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return std::unexpected(common::system_error_text(errno));
  if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) return std::unexpected(common::system_error_text(errno));
  if (std::fclose(file.release()) != 0) return std::unexpected(common::system_error_text(errno));
  return {};
}

}  // namespace stored_file
