/*
 * Reads ZIP archives through libzip, from a path, an open file or bytes in memory. `open_path` and
 * `open_file` go through `open_reader`, which wraps their read function in a FileSource; that
 * source and the memory source of `open_bytes` both end in `open_source`, which makes the archive
 * handle. `entry` and `find` then look entries up, and `open_entry` gives a reader whose
 * `read_all` passes the unpacked data on in pieces. The two declared-count functions go another
 * way and read the end record directly, without libzip. An entry reader works through its
 * archive's handle, so the archive must outlive the reading.
 */
#include "commands/storage/zip_reader.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>
#include <vector>

#include "common/error_text.h"

namespace storage {
namespace {

constexpr std::size_t kReadBufferSize = 64 * 1024;

// The Unix file type in the top bits of an entry's external attributes (st_mode's layout, which
// ZIP writers on Unix copy there).
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixLinkType = 0120000;

struct ArchiveCloser {
  // Discards rather than closes: zip_close would write pending changes and can fail, while an
  // archive opened read-only has nothing to write. Discarding also frees the source, and with it a
  // FileSource.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// An archive file as a libzip source with a buffer of its own, read at offsets. libzip seeks
// before nearly every read, mostly a few bytes ahead (local header, then its data); this source
// serves the skip from its buffer.
class FileSource {
 public:
  FileSource(ZipArchive::ReadAt read, zip_uint64_t size)
      : read_(std::move(read)), buffer_(std::make_unique<char[]>(kBufferSize)), size_(size) {
    zip_error_init(&error_);
  }
  ~FileSource() { zip_error_fini(&error_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<FileSource*>(state)->handle(data, length, command);
  }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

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
        // libzip's last call for this source. The object must therefore come from `new`, and
        // nothing may touch it afterwards.
        delete this;
        return 0;
      case ZIP_SOURCE_SEEK: {
        // libzip works out seeks from the start, the current position or the end, and refuses a
        // target outside 0 to `size_`, so `position_` stays within the size taken at opening.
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

  // Copies what the buffer holds and refills it as often as needed. Reading 100000 bytes from the
  // start of a 150000-byte file, with full reads, loads bytes 0 to 65535, copies them, loads from
  // 65536 on and copies 34464 more. The buffer then still serves positions up to 131071 without
  // another file read.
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
    // Emptied before the read, so that a failed one leaves no old bytes that would pass for data
    // at the new start.
    buffer_length_ = 0;
    buffer_start_ = position_;
    auto n = read_(position_, buffer_.get(), kBufferSize);
    if (!n) {
      zip_error_set(&error_, ZIP_ER_READ, n.error().value());
      return -1;
    }
    buffer_length_ = *n;
    return static_cast<zip_int64_t>(*n);
  }

  ZipArchive::ReadAt read_;
  std::unique_ptr<char[]> buffer_;
  zip_error_t error_;
  zip_uint64_t size_;
  zip_uint64_t position_ = 0;
  zip_uint64_t buffer_start_ = 0;
  zip_uint64_t buffer_length_ = 0;
};

// Up to `length` bytes of `file` at `offset` (a read a signal interrupted is retried).
std::expected<std::size_t, std::error_code> read_stream_at(std::FILE* file, std::uint64_t offset, char* out,
                                                           std::size_t length) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
      std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
    return std::unexpected(std::error_code(errno ? errno : EINVAL, std::generic_category()));
  }
  for (;;) {
    errno = 0;
    const std::size_t n = std::fread(out, 1, length, file);
    // Bytes that did arrive are returned even if an error followed them; 0 without the error flag
    // is the end of the file.
    if (n > 0 || !std::ferror(file)) return n;
    if (errno != EINTR) return std::unexpected(std::error_code(errno ? errno : EIO, std::generic_category()));
    // The error flag stays set until cleared; the next pass would otherwise take a plain end of
    // file for an error.
    std::clearerr(file);
  }
}

// Put together byte by byte, so neither the host's byte order nor alignment matters: 0x50 0x4b
// gives 0x4b50.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
  // Widened before the shift: a 16-bit value would be promoted to int, where 0xffff shifted by 16
  // does not fit.
  return static_cast<std::uint32_t>(le16(p)) | (static_cast<std::uint32_t>(le16(p + 2)) << 16);
}
std::uint64_t le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// All `length` bytes at `offset`; false when they cannot all be had.
using ReadExact = std::function<bool(std::uint64_t offset, unsigned char* out, std::size_t length)>;

bool read_at(std::FILE* file, std::uint64_t offset, unsigned char* out, std::size_t length) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) return false;
  if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, length, file) == length;
}

// Finds how many entries the archive says it has. The end record is 22 bytes plus a comment of up
// to 65535, so searching the last 65557 bytes is enough. In a 1000-byte file with a 5-byte comment
// the scan starts at 978 and finds the record at 973, since 973 + 22 + 5 = 1000. The answer is
// empty when no record fits or the tail cannot be read. The parameter `read_at` hides the function
// of that name above.
std::optional<std::uint64_t> end_record_count(const ReadExact& read_at, std::uint64_t size) {
  constexpr std::size_t kEndSize = 22;
  constexpr std::size_t kLocatorSize = 20;
  constexpr std::size_t kMaxComment = 0xffff;
  if (size < kEndSize) return std::nullopt;
  const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kMaxComment));
  std::vector<unsigned char> tail(tail_size);
  const std::uint64_t tail_start = size - tail_size;
  if (!read_at(tail_start, tail.data(), tail_size)) return std::nullopt;
  // The last end record whose comment length reaches exactly to the end of the file.
  for (std::size_t at = tail_size - kEndSize + 1; at-- > 0;) {
    const unsigned char* record = tail.data() + at;
    if (le32(record) != 0x06054b50) continue;
    // Passes over signature bytes that merely occur in a comment or in entry data, unless their
    // length field happens to fit too.
    if (at + kEndSize + le16(record + 20) != tail_size) continue;
    const std::uint64_t count = le16(record + 10);
    const std::uint64_t record_offset = tail_start + at;
    // All ones in the count, the directory size or the directory offset says that the true value
    // is in the ZIP64 record. An ordinary archive of 3 entries returns 3 here.
    if (count != 0xffff && le32(record + 12) != 0xffffffff && le32(record + 16) != 0xffffffff) return count;
    // ZIP64: the locator right before the end record leads to the ZIP64 end record.
    if (record_offset < kLocatorSize) return count;
    unsigned char locator[kLocatorSize];
    if (!read_at(record_offset - kLocatorSize, locator, kLocatorSize) || le32(locator) != 0x07064b50) {
      return count;
    }
    unsigned char zip64[56];
    // The locator holds the ZIP64 record's offset from its byte 8 on. Only the record's fixed 56
    // bytes are read; the total count is in bytes 32 to 39.
    if (!read_at(le64(locator + 8), zip64, sizeof zip64) || le32(zip64) != 0x06064b50) return count;
    return le64(zip64 + 32);
  }
  return std::nullopt;
}


std::expected<ZipArchive, ZipOpenError> format_error(std::string text) {
  return std::unexpected(ZipOpenError{ZipOpenError::Kind::Format, std::move(text)});
}

}  // namespace

// The message belongs to `error`, so it is copied before zip_error_fini. For system-type codes
// such as ZIP_ER_READ, libzip also takes in the current errno, so call this before anything can
// change it.
std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string zip_inconsistent_text() { return zip_error_text(ZIP_ER_INCONS); }

// --- entries -------------------------------------------------------------------------------------

struct ZipEntryState {
  std::unique_ptr<zip_file_t, FileCloser> file;
  std::uint64_t declared_size = 0;
};

// These members stand below the definition of ZipEntryState because unique_ptr can only destroy a
// complete type. A moved-from reader has no state left and must not be read.
ZipEntryReader::ZipEntryReader(std::unique_ptr<ZipEntryState> state) : state_(std::move(state)) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

// Unpacks from the reader's current place to the end and does not rewind, so a second call after a
// full one delivers nothing. For a declared size of 10 it asks for 11 bytes, gets 10, asks for 1
// more, gets 0 and is done; an eleventh byte fails before its piece reaches `out`. Pieces handed
// over earlier stay with the sink when a later read fails.
std::expected<void, std::string> ZipEntryReader::read_all(const PieceSink& out) {
  auto buffer = std::make_unique<char[]>(kReadBufferSize);
  std::uint64_t total = 0;
  for (;;) {
    // One byte more than the entry may still hold is asked for, so that a lie shows at once.
    const std::uint64_t room = state_->declared_size - total;
    const std::size_t ask = room >= kReadBufferSize ? kReadBufferSize : static_cast<std::size_t>(room) + 1;
    const zip_int64_t n = zip_fread(state_->file.get(), buffer.get(), ask);
    if (n < 0) return std::unexpected(std::string(zip_file_strerror(state_->file.get())));
    if (n == 0) return {};
    total += static_cast<std::uint64_t>(n);
    // libzip does not hold an entry to its declared size; one that unpacks to more would get
    // around every limit set on declared sizes.
    if (total > state_->declared_size) return std::unexpected(zip_inconsistent_text());
    if (auto taken = out(std::string_view(buffer.get(), static_cast<std::size_t>(n))); !taken) return taken;
  }
}

// --- archives ------------------------------------------------------------------------------------

struct ZipArchiveState {
  std::unique_ptr<zip_t, ArchiveCloser> archive;
  std::uint64_t count = 0;
};

ZipArchive::ZipArchive(std::unique_ptr<ZipArchiveState> state) : state_(std::move(state)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

// Takes over `opaque`, a zip_source_t: it is freed on failure and belongs to the archive on
// success, so the caller must not free it in either case.
std::expected<ZipArchive, ZipOpenError> ZipArchive::open_source(void* opaque) {
  auto* source = static_cast<zip_source_t*>(opaque);
  // libzip opens an empty input as an archive without entries; it holds no end record, so it is
  // no ZIP at all.
  zip_stat_t source_stat;
  zip_stat_init(&source_stat);
  if (zip_source_stat(source, &source_stat) == 0 && (source_stat.valid & ZIP_STAT_SIZE) && source_stat.size == 0) {
    zip_source_free(source);
    return format_error(zip_error_text(ZIP_ER_NOZIP));
  }
  zip_error_t error;
  zip_error_init(&error);
  // Without ZIP_CHECKCONS: repeated names are kept, so that callers can count them.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  // libzip takes the source over only on success. Freeing it here also deletes a FileSource,
  // through ZIP_SOURCE_FREE.
  if (!archive) {
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return format_error(std::move(text));
  }
  zip_error_fini(&error);
  auto state = std::make_unique<ZipArchiveState>();
  state->archive.reset(archive);
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  state->count = count > 0 ? static_cast<std::uint64_t>(count) : 0;
  return ZipArchive(std::move(state));
}

std::expected<ZipArchive, ZipOpenError> ZipArchive::open_path(const std::filesystem::path& path) {
  std::shared_ptr<std::FILE> file(std::fopen(path.c_str(), "rb"), [](std::FILE* f) {
    if (f) std::fclose(f);
  });
  if (!file) {
    return std::unexpected(ZipOpenError{ZipOpenError::Kind::File, common::system_error_text(errno)});
  }
  // FileSource buffers already, so a second buffer in stdio would only add copying. setvbuf has to
  // come before any other operation on the stream.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  long end = -1;
  if (std::fseek(file.get(), 0, SEEK_END) == 0) end = std::ftell(file.get());
  if (end < 0) return std::unexpected(ZipOpenError{ZipOpenError::Kind::File, zip_error_text(ZIP_ER_READ)});
  // The lambda holds its own share of `file`, which keeps the stream open for as long as the
  // source keeps the reader.
  return open_reader(
      [file](std::uint64_t offset, char* out, std::size_t length) {
        return read_stream_at(file.get(), offset, out, length);
      },
      static_cast<std::uint64_t>(end));
}

std::expected<ZipArchive, ZipOpenError> ZipArchive::open_file(const platform::OpenFile& file) {
  auto info = file.info();
  if (!info) return std::unexpected(ZipOpenError{ZipOpenError::Kind::File, common::error_text(info.error())});
  // Captured by reference: `file` must stay alive and in place until the archive is gone.
  return open_reader([&file](std::uint64_t offset, char* out, std::size_t length) { return file.read_at(offset, out, length); },
                     info->size);
}

std::expected<ZipArchive, ZipOpenError> ZipArchive::open_reader(ReadAt read, std::uint64_t size) {
  auto* state = new FileSource(std::move(read), size);
  zip_source_t* source = zip_source_function_create(&FileSource::callback, state, nullptr);
  if (!source) {
    delete state;
    return std::unexpected(ZipOpenError{ZipOpenError::Kind::File, zip_error_text(ZIP_ER_READ)});
  }
  return open_source(source);
}

std::expected<ZipArchive, ZipOpenError> ZipArchive::open_bytes(std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the bytes. It does not copy them either, so they must outlive
  // the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return format_error(std::move(text));
  }
  zip_error_fini(&error);
  return open_source(source);
}

// Empty when the file cannot be opened or measured, or has no fitting end record. This is the
// archive's own claim, while `entry_count` gives what libzip found on opening.
std::optional<std::uint64_t> ZipArchive::declared_entry_count_at(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::optional<std::uint64_t> count;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long end = std::ftell(file);
    if (end >= 0) {
      count = end_record_count([file](std::uint64_t offset, unsigned char* out,
                                      std::size_t length) { return read_at(file, offset, out, length); },
                               static_cast<std::uint64_t>(end));
    }
  }
  std::fclose(file);
  return count;
}

std::optional<std::uint64_t> ZipArchive::declared_entry_count(const platform::OpenFile& file) {
  auto info = file.info();
  if (!info) return std::nullopt;
  return end_record_count(
      [&file](std::uint64_t offset, unsigned char* out, std::size_t length) {
        return file.read_exact_at(offset, reinterpret_cast<char*>(out), length);
      },
      info->size);
}

std::uint64_t ZipArchive::entry_count() const { return state_->count; }

::zip* ZipArchive::handle() const { return state_->archive.get(); }

std::expected<ZipEntryInfo, std::string> ZipArchive::entry(std::uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(state_->archive.get(), index, 0, &stat) != 0) {
    return std::unexpected(std::string(zip_strerror(state_->archive.get())));
  }
  ZipEntryInfo info;
  info.index = index;
  info.name = stat.name ? stat.name : "";
  info.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(state_->archive.get(), index, 0, &opsys, &attributes) == 0) {
    // The upper 16 bits are a Unix mode only if the entry was made on Unix. Attributes 0xA1FF0000
    // give mode 0120777, whose type bits are 0120000, a link; a regular file's 0100644 gives
    // 0100000.
    info.symbolic_link = opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixTypeMask) == kUnixLinkType;
  }
  return info;
}

std::optional<std::uint64_t> ZipArchive::find(std::string_view name) const {
  // Copied because a string_view need not end with a NUL, which libzip's name argument must.
  const zip_int64_t index = zip_name_locate(state_->archive.get(), std::string(name).c_str(), 0);
  if (index < 0) return std::nullopt;
  return static_cast<std::uint64_t>(index);
}

std::expected<ZipEntryReader, std::string> ZipArchive::open_entry(std::uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(state_->archive.get(), index, 0, &stat) != 0) {
    return std::unexpected(std::string(zip_strerror(state_->archive.get())));
  }
  // libzip would also unpack bzip2, xz and zstd, and decrypt with a default password; only plain
  // stored and deflate entries are accepted.
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
    return std::unexpected(zip_error_text(ZIP_ER_NOPASSWD));
  }
  if (!(stat.valid & ZIP_STAT_COMP_METHOD) || (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
    return std::unexpected(zip_error_text(ZIP_ER_COMPNOTSUPP));
  }
  auto state = std::make_unique<ZipEntryState>();
  state->file.reset(zip_fopen_index(state_->archive.get(), index, 0));
  if (!state->file) return std::unexpected(std::string(zip_strerror(state_->archive.get())));
  // With no size known the limit is 0, so `read_all` accepts the entry only if it unpacks to
  // nothing.
  state->declared_size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
  return ZipEntryReader(std::move(state));
}

}  // namespace storage
