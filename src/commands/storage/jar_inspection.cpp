#include "commands/storage/jar_inspection.h"

#include <fmt/format.h>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/models/stored_file.h"
#include "commands/storage/zip_reader.h"
#include "common/parallel.h"
#include "common/text.h"
#include "common/try.h"
#include "common/utf8.h"
#include "common/winpath.h"
#include "platform/read_at.h"

namespace storage {
namespace {

constexpr std::string_view kMarkerNames[] = {
    "plugin.yml", "paper-plugin.yml", "fabric.mod.json", "velocity-plugin.json", "meta-inf/manifest.mf",
};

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

std::string structure_error(std::string_view reason) {
  return fmt::format("JAR ZIP 구조를 읽지 못했습니다: {}", reason);
}

std::string entry_open_error(std::uint64_t index, std::string_view reason) {
  return fmt::format("JAR 항목 #{}을 읽지 못했습니다: {}", index, reason);
}

std::string entry_data_error(std::string_view reason) {
  return fmt::format("JAR 항목 데이터 검증에 실패했습니다: {}", reason);
}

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

constexpr std::uint32_t kEndMagic = 0x06054b50;
constexpr std::uint32_t kZip64LocatorMagic = 0x07064b50;
constexpr std::size_t kEndRecord = 22;
constexpr std::size_t kZip64Locator = 20;
// How much of the file's end libzip searches for the end record: the longest comment, the end
// record and the ZIP64 locator before it.
constexpr std::size_t kEndSearch = 0xFFFF + kEndRecord + kZip64Locator;

struct CentralDirectory {
  std::vector<EntrySpan> spans;
  // Whether libzip would read the archive with exactly the facts read here (see plain_verdict);
  // while it is, each entry's name, in the directory's own bytes.
  bool plain = true;
  std::vector<std::string_view> names;
  std::vector<unsigned char> bytes;
};

// Printable ASCII: a name libzip hands on as it is stored, under every guess of its encoding.
bool plain_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// The entries of a plain (not ZIP64) archive whose central directory ends right at its end
// record and whose comment ends the file; nothing otherwise.
std::optional<CentralDirectory> read_central_directory(const ArchiveReader& read, std::uint64_t file_size) {
  if (file_size < kEndRecord) return std::nullopt;
  const std::size_t tail_length = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kEndSearch));
  std::vector<unsigned char> tail(tail_length);
  if (!read(file_size - tail_length, tail_length, tail.data())) return std::nullopt;
  std::size_t end = tail_length - kEndRecord;
  for (;; --end) {
    const unsigned char* p = tail.data() + end;
    if (le32(p) == kEndMagic && end + kEndRecord + le16(p + 20) == tail_length) break;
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
  CentralDirectory directory;
  // libzip weighs every end record it finds in the file's last bytes against the others, and
  // reads a ZIP64 end where its locator's mark stands before the record.
  for (std::size_t at = 0; at + 4 <= tail_length; ++at) {
    if (at != end && le32(tail.data() + at) == kEndMagic) directory.plain = false;
  }
  if (end >= kZip64Locator && le32(record - kZip64Locator) == kZip64LocatorMagic) directory.plain = false;
  directory.bytes.resize(directory_size);
  if (!read(directory_offset, directory_size, directory.bytes.data())) return std::nullopt;
  directory.spans.reserve(count);
  std::size_t at = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (directory_size - at < 46) return std::nullopt;
    const unsigned char* p = directory.bytes.data() + at;
    if (le32(p) != 0x02014b50) return std::nullopt;
    EntrySpan span{le32(p + 42), le32(p + 20), le32(p + 24), le32(p + 16), le16(p + 10)};
    if (span.header == 0xFFFFFFFF || span.packed == 0xFFFFFFFF || span.size == 0xFFFFFFFF) return std::nullopt;
    const std::size_t name_length = le16(p + 28);
    const std::size_t rest = std::size_t{le16(p + 30)} + le16(p + 32);
    at += 46 + name_length + rest;
    if (at > directory_size) return std::nullopt;
    directory.spans.push_back(span);
    if (!directory.plain) continue;
    // No extra field (a UTF-8 name, ZIP64 sizes, encryption), no comment, no encryption flag.
    const std::string_view name(reinterpret_cast<const char*>(p + 46), name_length);
    directory.plain = rest == 0 && (le16(p + 8) & 0x0001) == 0 && plain_name(name);
    directory.names.push_back(name);
  }
  if (at != directory_size) return std::nullopt;
  return directory;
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

bool same_span(const EntrySpan& a, const EntrySpan& b) {
  return a.header == b.header && a.packed == b.packed && a.size == b.size && a.crc == b.crc && a.method == b.method;
}

// True when `checked` (in ascending header order) holds exactly `span`.
bool already_checked(const std::vector<EntrySpan>& checked, const EntrySpan& span) {
  auto it = std::lower_bound(checked.begin(), checked.end(), span.header,
                             [](const EntrySpan& e, std::uint64_t header) { return e.header < header; });
  return it != checked.end() && same_span(*it, span);
}

// True when every entry of `spans` unpacks to its size and CRC-32, checked on up to eight cores;
// those in `checked` (found good while the file was written) are not unpacked again. A class file
// unpacks in microseconds, so a thread takes eight entries at a time.
bool all_entries_good(const ArchiveReader& read, std::uint64_t file_size, std::vector<EntrySpan> spans,
                      const std::vector<EntrySpan>& checked) {
  return common::for_each_parallel(
      std::move(spans),
      [&] {
        return [&, reader = EntryReader(read, file_size)](const EntrySpan& span) mutable {
          return already_checked(checked, span) || reader.good(span);
        };
      },
      {.take = 8});
}

// What the directory says of one entry, for the checks below.
struct EntryFacts {
  std::string_view name;
  std::uint64_t size = 0;
  std::uint64_t packed = 0;
  std::uint16_t method = 0;
};

// The directory checks of every entry (as the entry-by-entry check makes them): true only when all
// of them pass, the Java marker is there and the archive is large enough for the parallel check.
bool directory_passes(const std::vector<EntryFacts>& entries) {
  bool seen_marker = false;
  bool seen_file = false;
  std::uint64_t total_size = 0;
  std::uint64_t packed_size = 0;
  for (const EntryFacts& entry : entries) {
    if (entry.method != ZIP_CM_STORE && entry.method != ZIP_CM_DEFLATE) return false;
    if (is_unsafe_entry_path(entry.name)) return false;
    seen_marker = seen_marker || is_marker_entry(entry.name);
    seen_file = seen_file || is_file_entry(entry.name);
    if (entry.size > kJarSizeLimit - total_size) return false;
    total_size += entry.size;
    packed_size += entry.packed;
  }
  return seen_marker && seen_file && packed_size >= kParallelPackedBytes;
}

// The directory checks of every entry and, for a large archive, the parallel unpacking; true only
// when all of it passed and the Java marker is there.
bool passes_in_parallel(zip_t* archive, zip_uint64_t count, const ArchiveReader& read, std::uint64_t file_size,
                        const std::vector<EntrySpan>& checked) {
  if (!read || file_size == 0) return false;
  std::vector<zip_stat_t> stats(count);
  std::vector<EntryFacts> facts(count);
  for (zip_uint64_t i = 0; i < count; ++i) {
    zip_stat_t& stat = stats[i];
    zip_stat_init(&stat);
    const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    if (zip_stat_index(archive, i, 0, &stat) != 0 || (stat.valid & needed) != needed) return false;
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) return false;
    facts[i] = {stat.name, stat.size, stat.comp_size, stat.comp_method};
  }
  if (!directory_passes(facts)) return false;
  auto directory = read_central_directory(read, file_size);
  if (!directory || directory->spans.size() != count) return false;
  for (zip_uint64_t i = 0; i < count; ++i) {
    const EntrySpan& span = directory->spans[i];
    if (span.packed != stats[i].comp_size || span.size != stats[i].size || span.crc != stats[i].crc ||
        span.method != stats[i].comp_method) {
      return false;
    }
  }
  return all_entries_good(read, file_size, std::move(directory->spans), checked);
}

// --- a plain archive, checked without libzip ---------------------------------------------------
//
// libzip's open converts every entry's DOS time with mktime, and with TZ unset the C library checks
// /etc/localtime on each call: tens of milliseconds for a server JAR's thousands of entries, most
// of what a download's check had left after its last byte. An archive laid out the plain way
// (read_central_directory: one end record in the file's last bytes, its comment ending the file,
// no ZIP64 locator before it, a directory that ends at the end record and holds exactly its count
// of entries, each with a printable ASCII name, no extra field, no comment, no encryption flag and
// sizes and offset below the ZIP64 marks) is one that libzip opens and describes with exactly the
// facts read here. So for it the check through libzip would come to the parallel check with these
// same facts: the verdict of that check is reached here without libzip.

enum class PlainVerdict {
  NotPlain,  // libzip reads the archive
  Passes,
  // The parallel check through libzip would refuse it too: only the entry-by-entry check can name
  // its first failure.
  Refused,
};

PlainVerdict plain_verdict(const ArchiveReader& read, std::uint64_t file_size, const std::vector<EntrySpan>& checked) {
  if (!read || file_size == 0) return PlainVerdict::NotPlain;
  auto directory = read_central_directory(read, file_size);
  if (!directory || !directory->plain || directory->spans.empty()) return PlainVerdict::NotPlain;
  std::vector<EntryFacts> facts;
  facts.reserve(directory->spans.size());
  for (std::size_t i = 0; i < directory->spans.size(); ++i) {
    const EntrySpan& span = directory->spans[i];
    facts.push_back({directory->names[i], span.size, span.packed, span.method});
  }
  if (!directory_passes(facts)) return PlainVerdict::Refused;
  return all_entries_good(read, file_size, std::move(directory->spans), checked) ? PlainVerdict::Passes : PlainVerdict::Refused;
}

// `read` reads the same bytes for the parallel check; `parallel` false when it already refused.
std::expected<void, std::string> check_archive(std::expected<ZipArchive, ZipOpenError> opened, const ArchiveReader& read,
                                               std::uint64_t file_size, const std::vector<EntrySpan>& checked,
                                               bool parallel) {
  if (!opened) return std::unexpected(structure_error(opened.error().text));
  const ZipArchive& archive = *opened;
  const std::uint64_t count = archive.entry_count();
  if (count == 0) return std::unexpected("JAR 압축 파일에 항목이 없습니다.");
  if (count > kJarEntryLimit) return std::unexpected("JAR 압축 파일의 항목 수가 안전 한도를 초과합니다.");

  if (parallel && passes_in_parallel(archive.handle(), count, read, file_size, checked)) return {};

  bool seen_marker = false;
  bool seen_file = false;
  std::uint64_t total_size = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto info = archive.entry(i);
    if (!info) return std::unexpected(entry_open_error(i, info.error()));
    auto reader = archive.open_entry(i);
    if (!reader) return std::unexpected(entry_open_error(i, reader.error()));

    const std::string_view name = info->name;
    if (is_unsafe_entry_path(name)) return std::unexpected("JAR 안에 안전하지 않은 경로가 포함되어 있습니다.");
    seen_marker = seen_marker || is_marker_entry(name);
    seen_file = seen_file || is_file_entry(name);

    const std::uint64_t size = info->size;
    if (size > std::numeric_limits<std::uint64_t>::max() - total_size) {
      return std::unexpected(jar_size_limit_error());
    }
    total_size += size;
    if (total_size > kJarSizeLimit) return std::unexpected("JAR 압축 해제 크기가 안전 한도(2GB)를 초과합니다.");

    // Unpacked to its end and thrown away: libzip checks the CRC-32 at the end.
    auto discard = [](std::string_view) -> std::expected<void, std::string> { return {}; };
    if (auto read = reader->read_all(discard); !read) return std::unexpected(entry_data_error(read.error()));
  }

  if (!seen_marker || !seen_file) {
    return std::unexpected("ZIP 파일은 열리지만 Java JAR 구성 요소를 찾지 못했습니다.");
  }
  return {};
}

}  // namespace

constexpr std::uint64_t kPrescanStep = 1u << 20;

struct JarPrescan::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t written = 0;
  // What the thread waits for, at least a step past what it had: a wake-up for every piece the
  // writer adds would cost more than the check spares.
  std::uint64_t wanted = 0;
  bool stopping = false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
  std::optional<platform::OpenFile> opened;
  ArchiveReader file_reader;  // reads `file` or `opened`
  std::vector<EntrySpan> checked;  // the thread's until it has been joined
  std::thread thread;

  // The bytes once the writer has them in the file; false once it stops first.
  bool read(std::uint64_t offset, std::size_t length, unsigned char* out) {
    {
      std::unique_lock lock(mutex);
      const bool there = written >= offset && written - offset >= length;
      if (!there) {
        wanted = std::max(offset + length, written + kPrescanStep);
        changed.wait(lock, [&] { return stopping || written >= wanted; });
      }
      if (stopping) return false;
    }
    return file_reader(offset, length, out);
  }

  // Local header after local header, each entry checked as the final check would check it, until
  // something this reader does not follow (a data descriptor, ZIP64, the central directory).
  void run() {
    const ArchiveReader reader = [this](std::uint64_t offset, std::size_t length, unsigned char* out) {
      return read(offset, length, out);
    };
    EntryReader entries(reader, std::numeric_limits<std::uint64_t>::max());
    std::vector<EntrySpan> found;
    std::uint64_t at = 0;
    for (;;) {
      unsigned char header[30];
      if (!read(at, sizeof header, header) || le32(header) != 0x04034b50) break;
      if ((le16(header + 6) & 0x0009) != 0) break;  // encrypted, or sizes after the data
      const EntrySpan span{at, le32(header + 18), le32(header + 22), le32(header + 14), le16(header + 8)};
      if (span.packed == 0xFFFFFFFF || span.size == 0xFFFFFFFF || !entries.good(span)) break;
      found.push_back(span);
      at += sizeof header + le16(header + 26) + le16(header + 28) + span.packed;
    }
    std::lock_guard lock(mutex);
    checked = std::move(found);
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
  }
};

JarPrescan::JarPrescan(const std::filesystem::path& path) : state_(std::make_unique<State>()) {
  state_->file.reset(std::fopen(path.c_str(), "rb"));
  if (!state_->file) return;  // nothing is spared: the final check reads everything
  state_->file_reader = [file = state_->file.get()](std::uint64_t offset, std::size_t length, unsigned char* out) {
    return platform::read_at(file, offset, length, out);
  };
  start();
}

JarPrescan::JarPrescan(const platform::FolderHandle& folder, const std::filesystem::path& relative)
    : state_(std::make_unique<State>()) {
  auto opened = folder.open_file(relative);
  if (!opened) return;  // nothing is spared: the final check reads everything
  state_->opened.emplace(std::move(*opened));
  state_->file_reader = [file = &*state_->opened](std::uint64_t offset, std::size_t length, unsigned char* out) {
    return file->read_exact_at(offset, reinterpret_cast<char*>(out), length);
  };
  start();
}

void JarPrescan::start() {
  try {
    state_->thread = std::thread([state = state_.get()] { state->run(); });
  } catch (const std::system_error&) {
    // no thread: the same
  }
}

JarPrescan::~JarPrescan() { stop(); }

void JarPrescan::written(std::uint64_t bytes) {
  bool wake = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->written = bytes;
    wake = bytes >= state_->wanted;
  }
  if (wake) state_->changed.notify_all();
}

void JarPrescan::stop() { state_->stop(); }

namespace {

// The inspection of a file read through `read` (its plain form) and `archive` (libzip's).
std::expected<void, std::string> inspect_read_file(const ArchiveReader& read, std::uint64_t size,
                                                   const std::function<std::expected<ZipArchive, ZipOpenError>()>& archive,
                                                   const std::vector<EntrySpan>& checked) {
  const PlainVerdict plain = plain_verdict(read, size, checked);
  if (plain == PlainVerdict::Passes) return {};
  auto opened = archive();
  if (!opened && opened.error().kind == ZipOpenError::Kind::File) {
    return std::unexpected("선택한 JAR 파일을 읽지 못했습니다.");
  }
  return check_archive(std::move(opened), read, size, checked, plain == PlainVerdict::NotPlain);
}

std::expected<void, std::string> inspect_path(const std::filesystem::path& path, const std::vector<EntrySpan>& checked) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::unexpected("선택한 JAR 파일을 찾을 수 없습니다.");
  // The file read at offsets by the plain and the parallel check.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> raw(std::fopen(path.c_str(), "rb"), &std::fclose);
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  const ArchiveReader read = [file = raw.get()](std::uint64_t offset, std::size_t length, unsigned char* out) {
    return platform::read_at(file, offset, length, out);
  };
  return inspect_read_file(read, ec ? 0 : size, [&] { return ZipArchive::open_path(path); }, checked);
}

}  // namespace

std::expected<void, std::string> inspect_picked_jar(const std::filesystem::path& path, JarPrescan* prescan) {
  std::vector<EntrySpan> checked;
  if (prescan) {
    prescan->stop();
    std::lock_guard lock(prescan->state_->mutex);
    checked = std::move(prescan->state_->checked);
  }
  return inspect_path(path, checked);
}

std::expected<void, std::string> inspect_jar_file(const platform::OpenFile& file, JarPrescan* prescan) {
  std::vector<EntrySpan> checked;
  if (prescan) {
    prescan->stop();
    std::lock_guard lock(prescan->state_->mutex);
    checked = std::move(prescan->state_->checked);
  }
  auto info = file.info();
  if (!info) return std::unexpected("선택한 JAR 파일을 읽지 못했습니다.");
  const ArchiveReader read = [&file](std::uint64_t offset, std::size_t length, unsigned char* out) {
    return file.read_exact_at(offset, reinterpret_cast<char*>(out), length);
  };
  return inspect_read_file(read, info->size, [&] { return ZipArchive::open_file(file); }, checked);
}

std::expected<void, std::string> inspect_jar_file(const platform::FolderHandle& folder,
                                                  const std::filesystem::path& relative, JarPrescan* prescan) {
  // Opened by the layer itself rather than through beneath.h, so the readers' own build (the fuzz
  // targets) holds this file without the rest of storage.
  auto file = folder.open_file(relative);
  if (!file) {
    if (prescan) prescan->stop();
    if (file.error() == std::errc::no_such_file_or_directory || file.error() == std::errc::not_a_directory) {
      return std::unexpected("선택한 JAR 파일을 찾을 수 없습니다.");
    }
    return std::unexpected(stored_file::read_error_text(file.error(), folder.path_of(relative), 0));
  }
  return inspect_jar_file(*file, prescan);
}

namespace {

ArchiveReader bytes_reader(std::span<const std::uint8_t> bytes) {
  return [bytes](std::uint64_t offset, std::size_t length, unsigned char* out) {
    if (offset > bytes.size() || bytes.size() - offset < length) return false;
    std::copy_n(bytes.data() + offset, length, out);
    return true;
  };
}

}  // namespace

std::expected<void, std::string> inspect_jar_bytes(std::span<const std::uint8_t> bytes) {
  const ArchiveReader read = bytes_reader(bytes);
  const PlainVerdict plain = plain_verdict(read, bytes.size(), {});
  if (plain == PlainVerdict::Passes) return {};
  return check_archive(ZipArchive::open_bytes(bytes), read, bytes.size(), {}, plain == PlainVerdict::NotPlain);
}

std::expected<void, std::string> inspect_jar_bytes_through_libzip(std::span<const std::uint8_t> bytes) {
  return check_archive(ZipArchive::open_bytes(bytes), bytes_reader(bytes), bytes.size(), {}, true);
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
