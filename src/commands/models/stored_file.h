#pragma once

// Reads of the files the program keeps: its records and lock files through the managed read, of a
// server's below its held folder and of the data folder's by path, and the readers of a server's
// logs in lines, on a file opened beneath its folder. Failures are the file system's own
// description, with nothing added, but for the managed reads (below), whose refusals name the file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/try.h"
#include "json/record.h"
#include "platform/folder_handle.h"

namespace stored_file {

// The whole file as bytes (a cache entry of the data folder).
std::expected<std::string, std::error_code> read_bytes(const std::filesystem::path& path);
// Readers of a file opened through the folder layer (`FolderHandle::open_file`), the way to read a
// server's files; `shown` is the path their texts name.
//
// The file in pieces of whole lines (each ending with a line feed but the last), handed to `lines`
// as they are read, so that a large file is never held whole; the file must be valid UTF-8, and no
// piece comes after an ill-formed one.
std::expected<void, std::string> read_text_lines(platform::OpenFile& file, const std::filesystem::path& shown,
                                                 const std::function<void(std::string_view lines)>& lines);
// The reading under `read_text_lines` for a caller that checks the pieces elsewhere (on other
// threads): each piece of whole lines is moved to `take` unchecked, in a buffer of its own, and
// `take` gives back the buffer to read the next piece into (one used before keeps its memory), or
// nothing to stop reading. Fails only for the file system.
std::expected<void, std::string> read_line_pieces(platform::OpenFile& file, const std::filesystem::path& shown,
                                                  const std::function<std::optional<std::string>(std::string piece)>& take);
// The last `lines` lines of the file in file order, or all when it has no more: each up to its LF,
// without it and a CR right before it; a last line without LF counts, the empty rest after a final
// LF does not. Of a line longer than `longest` bytes only its first `longest` + 1 come, so the
// caller sees that it was longer. The file is read backwards from the end in pieces, so a large
// file costs only its tail and a long line no more memory than `longest`; the bytes are handed as
// they are (the caller checks what it keeps).
std::expected<std::vector<std::string>, std::string> read_last_lines(platform::OpenFile& file,
                                                                     const std::filesystem::path& shown,
                                                                     std::size_t lines, std::size_t longest);
// The file's lines in order, streamed: each ends at a LF, which is dropped with a CR right before
// it; a last line without LF counts. The whole file must be valid UTF-8; lines handed out before a
// failure are the caller's to drop.
std::expected<void, std::string> read_lines(platform::OpenFile& file, const std::filesystem::path& shown,
                                            const std::function<void(std::string_view line)>& on_line);
// Nothing for well-formed UTF-8, else the readers' failure for text that is not.
std::expected<void, std::string> check_utf8(std::string_view text);
// Creates or truncates the file and writes all bytes; no temporary file, no folder is created (a
// cache entry of the data folder).
std::expected<void, std::string> write_text(const std::filesystem::path& path, std::string_view text);

// The reads of the files the program manages (its records and lock files, journals,
// "server.properties", Paper's YAML files): the file's own name is not followed, the open never
// blocks, only a regular file is read, and one larger than `limit` is refused before a byte is
// read. What folder_handle.h refuses answers a text naming the file: "링크는 따라가지 않습니다:
// {file}", "일반 파일이 아닌 항목(FIFO, 소켓, 장치)은 읽을 수 없습니다: {file}" and "안전 크기({limit})를
// 초과하는 파일은 읽을 수 없습니다: {file}"; every other failure is the system's text.
inline constexpr std::uint64_t kRecordReadLimit = std::uint64_t{16} << 20;
std::string read_error_text(const std::error_code& error, const std::filesystem::path& file, std::uint64_t limit);
// The managed read of a file of the data folder by its path, as text, which must be valid UTF-8;
// texts as above.
std::expected<std::string, std::string> read_managed_text(const std::filesystem::path& path,
                                                          std::uint64_t limit = kRecordReadLimit);
// The same of the file at `relative` below a held folder (a server's records).
std::expected<std::string, std::string> read_record_text(const platform::FolderHandle& folder,
                                                          const std::filesystem::path& relative,
                                                          std::uint64_t limit = kRecordReadLimit);

// A record read from its stored text below a held folder through the managed read; the JSON
// layer's errors carry their position.
template <class T>
std::expected<T, std::string> read_record(const platform::FolderHandle& folder, const std::filesystem::path& relative) {
  std::string text = TRY(read_record_text(folder, relative));
  return json::from_text<T>(text);
}

}  // namespace stored_file
