#include "commands/models/stored_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/error_text.h"
#include "common/text.h"
#include "common/utf8.h"
#include "platform/folder_handle.h"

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

std::string read_error_text(const std::error_code& error, const std::filesystem::path& file, std::uint64_t limit) {
  const std::string name = utf8::sanitize(file.native());
  if (platform::is_refusal(error, platform::Refusal::link)) return fmt::format("링크는 따라가지 않습니다: {}", name);
  if (platform::is_refusal(error, platform::Refusal::special)) {
    return fmt::format("일반 파일이 아닌 항목(FIFO, 소켓, 장치)은 읽을 수 없습니다: {}", name);
  }
  if (platform::is_refusal(error, platform::Refusal::too_large)) {
    return fmt::format("안전 크기({}MB)를 초과하는 파일은 읽을 수 없습니다: {}", limit >> 20, name);
  }
  return common::error_text(error);
}

namespace {

std::expected<std::string, std::string> managed_text(std::expected<std::string, std::error_code> bytes,
                                                     const std::filesystem::path& shown, std::uint64_t limit) {
  if (!bytes) return std::unexpected(read_error_text(bytes.error(), shown, limit));
  if (!utf8::valid(*bytes)) return std::unexpected(kNotUtf8);
  return std::move(*bytes);
}

std::string read_failure(const std::error_code& error, const std::filesystem::path& shown) {
  return read_error_text(error, shown, 0);
}

}  // namespace

std::expected<std::string, std::string> read_managed_text(const std::filesystem::path& path, std::uint64_t limit) {
  auto folder = platform::FolderHandle::open_holding(path);
  if (!folder) return std::unexpected(read_error_text(folder.error(), path, limit));
  return managed_text(folder->read(path.filename(), limit), path, limit);
}

std::expected<std::string, std::string> read_record_text(const platform::FolderHandle& folder,
                                                          const std::filesystem::path& relative, std::uint64_t limit) {
  return managed_text(folder.read(relative, limit), folder.path_of(relative), limit);
}

std::expected<void, std::string> read_line_pieces(platform::OpenFile& file, const std::filesystem::path& shown,
                                                  const std::function<std::optional<std::string>(std::string piece)>& take) {
  // Small enough to stay in the processor cache between the read and the scan.
  constexpr std::size_t kPiece = 256 << 10;
  // What follows the last line feed of a read waits for the next one, at the front of the next
  // buffer. A line feed is one byte of its own in UTF-8, so no sequence is ever cut.
  std::string buffer;
  std::size_t kept = 0;
  for (;;) {
    std::size_t n = 0;
    std::error_code failed;
    // Room for a piece and the start of a line, so a buffer seldom grows; not cleared first: the
    // read fills it.
    buffer.reserve(kPiece + kPiece / 8);
    buffer.resize_and_overwrite(kept + kPiece, [&](char* data, std::size_t) {
      // A piece is filled whole unless the file ends, as a buffered read would.
      while (n < kPiece) {
        auto got = file.read(data + kept + n, kPiece - n);
        if (!got) {
          failed = got.error();
          break;
        }
        if (*got == 0) break;
        n += *got;
      }
      return kept + n;
    });
    if (failed) return std::unexpected(read_failure(failed, shown));
    std::size_t filled = kept + n;
    bool last = n < kPiece;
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

std::expected<std::vector<std::string>, std::string> read_last_lines(platform::OpenFile& file,
                                                                     const std::filesystem::path& shown,
                                                                     std::size_t lines, std::size_t longest) {
  constexpr std::size_t kPiece = 64 * 1024;
  auto info = file.info();
  if (!info) return std::unexpected(read_failure(info.error(), shown));
  const std::uintmax_t size = info->size;
  if (lines == 0 || size == 0) return std::vector<std::string>{};

  // The bytes [from, from + length) of the file.
  auto read = [&](std::uintmax_t from, std::size_t length) -> std::expected<std::string, std::string> {
    std::string bytes(length, '\0');
    if (!file.read_exact_at(from, bytes.data(), length)) {
      return std::unexpected(common::error_text(std::make_error_code(std::errc::io_error)));
    }
    return bytes;
  };
  // The last piece read, from `piece_start`: the search for each line's start goes back through the
  // pieces, and a line that lies within the piece is taken from it.
  std::string piece;
  std::uintmax_t piece_start = size;
  auto read_piece_before = [&](std::uintmax_t end) -> std::expected<void, std::string> {
    const std::size_t length = static_cast<std::size_t>(std::min<std::uintmax_t>(kPiece, end));
    piece_start = end - length;
    piece = TRY(read(piece_start, length));
    return {};
  };

  TRY(read_piece_before(size));
  // A final LF ends the last line; it does not begin another.
  std::uintmax_t line_end = piece.ends_with('\n') ? size - 1 : size;
  std::vector<std::string> newest_first;
  while (newest_first.size() < lines) {
    // The LF before the line, searched for back to the file's start: a long line costs its length
    // in reading, never in memory.
    std::optional<std::uintmax_t> feed;
    for (std::uintmax_t searched = line_end; !feed && searched > 0;) {
      if (searched <= piece_start) TRY(read_piece_before(searched));
      // memrchr where string_view's rfind goes byte by byte: a long line is searched at memory speed.
      const void* at = memrchr(piece.data(), '\n', static_cast<std::size_t>(searched - piece_start));
      if (at) {
        feed = piece_start + static_cast<std::uintmax_t>(static_cast<const char*>(at) - piece.data());
      } else {
        searched = piece_start;
      }
    }
    const std::uintmax_t line_start = feed ? *feed + 1 : 0;
    const std::uintmax_t length = line_end - line_start;
    // A CR before the LF is not part of the line, so a line of `longest` bytes comes whole with it.
    const bool whole = length <= longest + 1;
    const auto take = static_cast<std::size_t>(whole ? length : longest + 1);
    std::string line;
    if (line_start >= piece_start && line_start + take <= piece_start + piece.size()) {
      line.assign(piece, static_cast<std::size_t>(line_start - piece_start), take);
    } else {
      line = TRY(read(line_start, take));
    }
    if (whole && line_end < size && line.ends_with('\r')) line.pop_back();
    newest_first.push_back(std::move(line));
    if (!feed) break;
    line_end = *feed;
  }
  std::reverse(newest_first.begin(), newest_first.end());
  return newest_first;
}

std::expected<void, std::string> check_utf8(std::string_view text) {
  if (!utf8::valid(text)) return std::unexpected(kNotUtf8);
  return {};
}

std::expected<void, std::string> read_text_lines(platform::OpenFile& file, const std::filesystem::path& shown,
                                                 const std::function<void(std::string_view lines)>& lines) {
  std::expected<void, std::string> checked;
  auto read = read_line_pieces(file, shown, [&](std::string piece) -> std::optional<std::string> {
    checked = check_utf8(piece);
    if (!checked) return std::nullopt;
    lines(piece);
    return piece;
  });
  if (!read) return read;
  return checked;
}

std::expected<void, std::string> read_lines(platform::OpenFile& file, const std::filesystem::path& shown,
                                            const std::function<void(std::string_view line)>& on_line) {
  return read_text_lines(file, shown, [&](std::string_view lines) {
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
