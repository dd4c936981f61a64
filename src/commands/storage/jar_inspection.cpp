#include "commands/storage/jar_inspection.h"

#include <fmt/format.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <atomic>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include "common/text.h"
#include "common/utf8.h"
#include "common/winpath.h"

namespace storage {
namespace {

constexpr std::string_view kMarkerNames[] = {
    "plugin.yml", "paper-plugin.yml", "fabric.mod.json", "velocity-plugin.json", "meta-inf/manifest.mf",
};

constexpr std::size_t kReadBufferSize = 8 * 1024;

using common::winpath::ComponentKind;

// A name holding a NUL, beginning with a prefix (drive, UNC, device) or a separator, or whose ".."
// would climb above the archive's top; "." and repeated separators do not count.
bool is_unsafe_entry_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return true;
  std::size_t depth = 0;
  for (const auto& part : common::winpath::components(name)) {
    switch (part.kind) {
      case ComponentKind::Prefix:
      case ComponentKind::RootDir:
        return true;
      case ComponentKind::ParentDir:
        if (depth == 0) return true;
        --depth;
        break;
      case ComponentKind::Normal:
        ++depth;
        break;
      case ComponentKind::CurDir:
        break;
    }
  }
  return false;
}

bool is_marker_entry(std::string_view name) {
  std::string path = common::ascii_lower(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.ends_with(".class")) return true;
  for (std::string_view marker : kMarkerNames) {
    if (path == marker) return true;
  }
  return false;
}

bool is_file_entry(std::string_view name) { return name.empty() || !common::winpath::is_separator(name.back()); }

// --- archive checks ------------------------------------------------------------------------------

std::string libzip_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string structure_error(std::string_view reason) {
  return fmt::format("JAR ZIP 구조를 읽지 못했습니다: {}", reason);
}

std::string entry_open_error(zip_uint64_t index, std::string_view reason) {
  return fmt::format("JAR 항목 #{}을 읽지 못했습니다: {}", index, reason);
}

std::string entry_data_error(std::string_view reason) {
  return fmt::format("JAR 항목 데이터 검증에 실패했습니다: {}", reason);
}

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Unpacks one entry to its end, throwing the data away; libzip checks the CRC-32 at the end.
std::expected<void, std::string> read_entry(zip_file_t* file, zip_uint64_t declared_size) {
  std::array<char, kReadBufferSize> buffer;
  zip_uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(entry_data_error(zip_file_strerror(file)));
    if (n == 0) return {};
    total += static_cast<zip_uint64_t>(n);
    // libzip does not hold an entry to its declared size; one that unpacks to more than it
    // declared would otherwise get around the size limit.
    if (total > declared_size) return std::unexpected(entry_data_error(libzip_text(ZIP_ER_INCONS)));
  }
}

// An archive file as a libzip source with a buffer of its own. libzip seeks before nearly every
// read, mostly a few bytes ahead (local header, then its data); a stdio stream would drop its
// buffer on each seek, this one serves the skip from the buffer. A read that a signal interrupted
// is retried.
class FileSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file), buffer_(std::make_unique<char[]>(kBufferSize)) {
    zip_error_init(&error_);
    std::setvbuf(file_, nullptr, _IONBF, 0);
    if (std::fseek(file_, 0, SEEK_END) == 0) {
      const long end = std::ftell(file_);
      if (end >= 0) size_ = static_cast<zip_uint64_t>(end);
    }
  }
  ~FileSource() {
    std::fclose(file_);
    zip_error_fini(&error_);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool sized() const { return size_ != kUnknown; }

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<FileSource*>(state)->handle(data, length, command);
  }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  static constexpr zip_uint64_t kUnknown = ~zip_uint64_t{0};

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        position_ = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return read(static_cast<char*>(data), length);
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
        if (!stat) return -1;
        zip_stat_init(stat);
        stat->size = size_;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        delete this;
        return 0;
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t target = zip_source_seek_compute_offset(position_, size_, data, length, &error_);
        if (target < 0) return -1;
        position_ = static_cast<zip_uint64_t>(target);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(position_);
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE;
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  zip_int64_t read(char* out, zip_uint64_t length) {
    length = std::min(length, size_ > position_ ? size_ - position_ : 0);
    zip_uint64_t done = 0;
    while (done < length) {
      if (position_ < buffer_start_ || position_ >= buffer_start_ + buffer_length_) {
        const zip_int64_t filled = fill();
        if (filled < 0) return -1;
        if (filled == 0) break;  // the file became shorter while it was read
      }
      const zip_uint64_t offset = position_ - buffer_start_;
      const zip_uint64_t n = std::min(length - done, buffer_length_ - offset);
      std::copy_n(buffer_.get() + offset, n, out + done);
      done += n;
      position_ += n;
    }
    return static_cast<zip_int64_t>(done);
  }

  // Loads the buffer from the current position.
  zip_int64_t fill() {
    buffer_length_ = 0;
    if (file_position_ != position_) {
      if (std::fseek(file_, static_cast<long>(position_), SEEK_SET) != 0) {
        file_position_ = kUnknown;
        zip_error_set(&error_, ZIP_ER_SEEK, errno);
        return -1;
      }
      file_position_ = position_;
    }
    buffer_start_ = position_;
    for (;;) {
      errno = 0;
      const std::size_t n = std::fread(buffer_.get(), 1, kBufferSize, file_);
      if (n > 0 || !std::ferror(file_)) {
        buffer_length_ = n;
        file_position_ += n;
        return static_cast<zip_int64_t>(n);
      }
      if (errno != EINTR) {
        file_position_ = kUnknown;
        zip_error_set(&error_, ZIP_ER_READ, errno);
        return -1;
      }
      std::clearerr(file_);
    }
  }

  std::FILE* file_;
  std::unique_ptr<char[]> buffer_;
  zip_error_t error_;
  zip_uint64_t size_ = kUnknown;
  zip_uint64_t position_ = 0;
  zip_uint64_t file_position_ = kUnknown;  // where the next fread starts
  zip_uint64_t buffer_start_ = 0;
  zip_uint64_t buffer_length_ = 0;
};

// --- the parallel check of a large archive ----------------------------------------------------
//
// Unpacking every entry is nearly all the time a large JAR takes, and the entries are independent,
// but one libzip archive serves one thread, and opening one per thread costs as much as the
// unpacking. So a large archive whose entries all passed the directory checks has its entries
// unpacked and CRC-checked by a reader of our own, spread over the cores, from the offsets of its
// central directory (read again here and required to agree with libzip's on every entry). This
// reader only ever answers "all good": on any doubt (an entry it finds bad, a field it does not
// read, ZIP64) the entry-by-entry check below runs as before and gives the verdict and its text.

// Reads bytes of the archive at an offset; false when they cannot all be had.
using ArchiveReader = std::function<bool(std::uint64_t offset, std::size_t length, unsigned char* out)>;

struct EntrySpan {
  std::uint64_t header = 0;  // the local header's offset
  std::uint64_t packed = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
};

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The entries of a plain (not ZIP64) archive whose central directory ends right at its end
// record and whose comment ends the file; nothing otherwise.
std::optional<std::vector<EntrySpan>> read_central_directory(const ArchiveReader& read, std::uint64_t file_size) {
  constexpr std::size_t kEndRecord = 22;
  if (file_size < kEndRecord) return std::nullopt;
  const std::size_t tail_length = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kEndRecord + 0xFFFF));
  std::vector<unsigned char> tail(tail_length);
  if (!read(file_size - tail_length, tail_length, tail.data())) return std::nullopt;
  std::size_t end = tail_length - kEndRecord;
  for (;; --end) {
    const unsigned char* p = tail.data() + end;
    if (le32(p) == 0x06054b50 && end + kEndRecord + le16(p + 20) == tail_length) break;
    if (end == 0) return std::nullopt;
  }
  const unsigned char* record = tail.data() + end;
  const std::uint64_t record_offset = file_size - tail_length + end;
  const std::uint16_t count = le16(record + 10);
  const std::uint32_t directory_size = le32(record + 12);
  const std::uint32_t directory_offset = le32(record + 16);
  if (le16(record + 4) != 0 || le16(record + 6) != 0 || le16(record + 8) != count || count == 0xFFFF ||
      directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF ||
      std::uint64_t{directory_offset} + directory_size != record_offset) {
    return std::nullopt;
  }
  std::vector<unsigned char> directory(directory_size);
  if (!read(directory_offset, directory_size, directory.data())) return std::nullopt;
  std::vector<EntrySpan> spans;
  spans.reserve(count);
  std::size_t at = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (directory_size - at < 46) return std::nullopt;
    const unsigned char* p = directory.data() + at;
    if (le32(p) != 0x02014b50) return std::nullopt;
    EntrySpan span{le32(p + 42), le32(p + 20), le32(p + 24), le32(p + 16), le16(p + 10)};
    if (span.header == 0xFFFFFFFF || span.packed == 0xFFFFFFFF || span.size == 0xFFFFFFFF) return std::nullopt;
    at += 46 + std::size_t{le16(p + 28)} + le16(p + 30) + le16(p + 32);
    if (at > directory_size) return std::nullopt;
    spans.push_back(span);
  }
  if (at != directory_size) return std::nullopt;
  return spans;
}

// Reading one entry's data: the buffers and the inflater of one thread, used entry after entry.
class EntryReader {
 public:
  explicit EntryReader(const ArchiveReader& read, std::uint64_t file_size) : read_(read), file_size_(file_size) {
    ok_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
  }
  ~EntryReader() {
    if (ok_) inflateEnd(&stream_);
  }
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;

  // True when the entry's local header leads to data that unpacks to exactly its size and CRC-32.
  bool good(const EntrySpan& span) {
    if (!ok_) return false;
    unsigned char header[30];
    if (span.header > file_size_ || file_size_ - span.header < sizeof header) return false;
    if (!read_(span.header, sizeof header, header) || le32(header) != 0x04034b50) return false;
    const std::uint64_t data = span.header + sizeof header + le16(header + 26) + le16(header + 28);
    if (data > file_size_ || file_size_ - data < span.packed) return false;
    if (span.method == ZIP_CM_STORE) return span.packed == span.size && stored_good(span, data);
    if (span.method == ZIP_CM_DEFLATE) return deflated_good(span, data);
    return false;
  }

 private:
  static constexpr std::size_t kPiece = 256 * 1024;

  bool stored_good(const EntrySpan& span, std::uint64_t data) {
    uLong crc = crc32(0, nullptr, 0);
    for (std::uint64_t done = 0; done < span.packed;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, span.packed - done));
      if (!read_(data + done, n, in_.data())) return false;
      crc = crc32(crc, in_.data(), static_cast<uInt>(n));
      done += n;
    }
    return crc == span.crc;
  }

  bool deflated_good(const EntrySpan& span, std::uint64_t data) {
    if (inflateReset(&stream_) != Z_OK) return false;
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t fed = 0, produced = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (stream_.avail_in == 0) {
        if (fed == span.packed) return false;  // the data ends before its stream does
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, span.packed - fed));
        if (!read_(data + fed, n, in_.data())) return false;
        fed += n;
        stream_.next_in = in_.data();
        stream_.avail_in = static_cast<uInt>(n);
      }
      stream_.next_out = out_.data();
      stream_.avail_out = static_cast<uInt>(out_.size());
      rc = inflate(&stream_, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) return false;
      const std::size_t n = out_.size() - stream_.avail_out;
      produced += n;
      if (produced > span.size) return false;
      crc = crc32(crc, out_.data(), static_cast<uInt>(n));
    }
    return fed == span.packed && stream_.avail_in == 0 && produced == span.size && crc == span.crc;
  }

  const ArchiveReader& read_;
  std::uint64_t file_size_;
  z_stream stream_{};
  bool ok_ = false;
  std::vector<unsigned char> in_ = std::vector<unsigned char>(kPiece);
  std::vector<unsigned char> out_ = std::vector<unsigned char>(kPiece);
};

// Below this much packed data the entries are unpacked entry by entry on the calling thread.
constexpr std::uint64_t kParallelPackedBytes = 4u << 20;

// True when every entry of `spans` unpacks to its size and CRC-32, checked on up to eight cores.
bool all_entries_good(const ArchiveReader& read, std::uint64_t file_size, const std::vector<EntrySpan>& spans) {
  constexpr std::size_t kEntriesPerTake = 8;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> bad{false};
  auto work = [&] {
    EntryReader reader(read, file_size);
    while (!bad.load(std::memory_order_relaxed)) {
      const std::size_t first = next.fetch_add(kEntriesPerTake, std::memory_order_relaxed);
      if (first >= spans.size()) return;
      for (std::size_t i = first; i < std::min(spans.size(), first + kEntriesPerTake); ++i) {
        if (!reader.good(spans[i])) {
          bad.store(true, std::memory_order_relaxed);
          return;
        }
      }
    }
  };
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> helpers;
  try {
    for (unsigned t = 1; t < cores; ++t) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // fewer threads than cores: the calling thread takes what is left
  }
  work();
  for (auto& helper : helpers) helper.join();
  return !bad.load();
}

// The directory checks of every entry (as the entry-by-entry check makes them) and, for a large
// archive, the parallel unpacking; true only when all of it passed and the Java marker is there.
bool passes_in_parallel(zip_t* archive, zip_uint64_t count, const ArchiveReader& read, std::uint64_t file_size) {
  if (!read || file_size == 0) return false;
  bool seen_marker = false;
  bool seen_file = false;
  std::uint64_t total_size = 0;
  std::uint64_t packed_size = 0;
  std::vector<zip_stat_t> stats(count);
  for (zip_uint64_t i = 0; i < count; ++i) {
    zip_stat_t& stat = stats[i];
    zip_stat_init(&stat);
    const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    if (zip_stat_index(archive, i, 0, &stat) != 0 || (stat.valid & needed) != needed) return false;
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) return false;
    if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) return false;
    const std::string_view name = stat.name;
    if (is_unsafe_entry_path(name)) return false;
    seen_marker = seen_marker || is_marker_entry(name);
    seen_file = seen_file || is_file_entry(name);
    if (stat.size > kJarSizeLimit - total_size) return false;
    total_size += stat.size;
    packed_size += stat.comp_size;
  }
  if (!seen_marker || !seen_file || packed_size < kParallelPackedBytes) return false;
  auto spans = read_central_directory(read, file_size);
  if (!spans || spans->size() != count) return false;
  for (zip_uint64_t i = 0; i < count; ++i) {
    const EntrySpan& span = (*spans)[i];
    if (span.packed != stats[i].comp_size || span.size != stats[i].size || span.crc != stats[i].crc ||
        span.method != stats[i].comp_method) {
      return false;
    }
  }
  return all_entries_good(read, file_size, *spans);
}

// Takes ownership of `source`; `read` (if given) reads the same bytes for the parallel check.
std::expected<void, std::string> check_archive(zip_source_t* source, const ArchiveReader& read = {}) {
  // libzip opens an empty input as an archive without entries; it holds no end record, so it is
  // no ZIP at all.
  zip_stat_t source_stat;
  zip_stat_init(&source_stat);
  if (zip_source_stat(source, &source_stat) == 0 && (source_stat.valid & ZIP_STAT_SIZE) && source_stat.size == 0) {
    zip_source_free(source);
    return std::unexpected(structure_error(libzip_text(ZIP_ER_NOZIP)));
  }
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    std::string text = structure_error(zip_error_strerror(&error));
    zip_error_fini(&error);
    return std::unexpected(std::move(text));
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count <= 0) return std::unexpected("JAR 압축 파일에 항목이 없습니다.");
  if (static_cast<std::uint64_t>(count) > kJarEntryLimit) {
    return std::unexpected("JAR 압축 파일의 항목 수가 안전 한도를 초과합니다.");
  }

  if (passes_in_parallel(archive.get(), static_cast<zip_uint64_t>(count), read, source_stat.size)) return {};

  bool seen_marker = false;
  bool seen_file = false;
  std::uint64_t total_size = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), i, 0, &stat) != 0) {
      return std::unexpected(entry_open_error(i, zip_strerror(archive.get())));
    }
    // libzip would also unpack bzip2, xz and zstd, and decrypt with a default password; only
    // plain stored and deflate entries are accepted.
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
      return std::unexpected(entry_open_error(i, libzip_text(ZIP_ER_NOPASSWD)));
    }
    if (!(stat.valid & ZIP_STAT_COMP_METHOD) ||
        (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
      return std::unexpected(entry_open_error(i, libzip_text(ZIP_ER_COMPNOTSUPP)));
    }
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), i, 0));
    if (!file) return std::unexpected(entry_open_error(i, zip_strerror(archive.get())));

    const std::string_view name = stat.name ? stat.name : "";
    if (is_unsafe_entry_path(name)) return std::unexpected("JAR 안에 안전하지 않은 경로가 포함되어 있습니다.");
    seen_marker = seen_marker || is_marker_entry(name);
    seen_file = seen_file || is_file_entry(name);

    const std::uint64_t size = stat.size;
    if (size > std::numeric_limits<std::uint64_t>::max() - total_size) {
      return std::unexpected(jar_size_limit_error());
    }
    total_size += size;
    if (total_size > kJarSizeLimit) return std::unexpected("JAR 압축 해제 크기가 안전 한도(2GB)를 초과합니다.");

    if (auto read = read_entry(file.get(), size); !read) return read;
  }

  if (!seen_marker || !seen_file) {
    return std::unexpected("ZIP 파일은 열리지만 Java JAR 구성 요소를 찾지 못했습니다.");
  }
  return {};
}

}  // namespace

std::expected<void, std::string> inspect_jar_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::unexpected("선택한 JAR 파일을 찾을 수 없습니다.");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::unexpected("선택한 JAR 파일을 읽지 못했습니다.");
  const int fd = ::fileno(file);
  auto* state = new FileSource(file);
  zip_source_t* source = state->sized() ? zip_source_function_create(&FileSource::callback, state, nullptr) : nullptr;
  if (!source) {
    delete state;
    return std::unexpected("선택한 JAR 파일을 읽지 못했습니다.");
  }
  // The same open file, read at offsets (the source's own reads keep their place), while the
  // archive holds it open.
  const ArchiveReader read = [fd](std::uint64_t offset, std::size_t length, unsigned char* out) {
    while (length > 0) {
      const ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      out += n;
      offset += static_cast<std::uint64_t>(n);
      length -= static_cast<std::size_t>(n);
    }
    return true;
  };
  return check_archive(source, read);
}

std::expected<void, std::string> inspect_jar_bytes(std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    std::string text = structure_error(zip_error_strerror(&error));
    zip_error_fini(&error);
    return std::unexpected(std::move(text));
  }
  zip_error_fini(&error);
  const ArchiveReader read = [bytes](std::uint64_t offset, std::size_t length, unsigned char* out) {
    if (offset > bytes.size() || bytes.size() - offset < length) return false;
    std::copy_n(bytes.data() + offset, length, out);
    return true;
  };
  return check_archive(source, read);
}

std::expected<void, std::string> inspect_jar_bytes(std::string_view bytes) {
  return inspect_jar_bytes(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<std::string, std::string> plain_file_name(std::string_view name, std::string_view label) {
  // A NUL would cut the name short when the file is opened on this system.
  if (!common::winpath::is_single_normal_component(name) || name.find('\0') != std::string_view::npos) {
    return std::unexpected(fmt::format("{} 이름이 안전하지 않습니다.", label));
  }
  const std::string_view component = common::winpath::components(name).front().text;
  if (component.empty() || !utf8::valid(component)) {
    return std::unexpected(fmt::format("{} 이름을 읽지 못했습니다.", label));
  }
  return std::string(component);
}

std::expected<std::string, std::string> require_jar_file_name(std::string_view name) {
  auto plain = plain_file_name(name, "JAR 파일");
  if (!plain) return plain;
  if (plain->size() > 3 && common::ascii_lower(*plain).ends_with(".jar")) return plain;
  return std::unexpected("JAR 파일만 사용할 수 있습니다.");
}

std::string jar_size_limit_error() { return "JAR 압축 해제 크기가 안전 한도를 초과합니다."; }

}  // namespace storage
