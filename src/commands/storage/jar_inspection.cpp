#include "commands/storage/jar_inspection.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <system_error>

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

// Takes ownership of `source`.
std::expected<void, std::string> check_archive(zip_source_t* source) {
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
  auto* state = new FileSource(file);
  zip_source_t* source = state->sized() ? zip_source_function_create(&FileSource::callback, state, nullptr) : nullptr;
  if (!source) {
    delete state;
    return std::unexpected("선택한 JAR 파일을 읽지 못했습니다.");
  }
  return check_archive(source);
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
  return check_archive(source);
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
