/*
 * Builds ZIP archives in memory, field by field, including ones whose headers disagree with their
 * data. Each entry is packed as it is added, with its checksum, size or packed bytes replaced by
 * the caller's where given. bytes() then writes local headers with their data, the central
 * directory and the end records, switching to ZIP64 fields where a value does not fit. Entries
 * keep the order they were added in, and duplicate names are not refused.
 */
#include "support/zip_builder.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace testing_support {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// In a 32-bit field this value means that the real one is in a ZIP64 field, so a true value of
// exactly 0xffffffff needs ZIP64 too.
constexpr std::uint32_t kMax32 = 0xffffffff;
constexpr std::uint16_t kMax16 = 0xffff;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01, the format's first day

// ZIP numbers are little-endian, so the low byte goes first: the signature 0x04034b50 becomes the
// bytes 50 4b 03 04.
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xffff));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & kMax32));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

std::string raw_deflate(const std::string& data, int level) {
  z_stream z{};
  // Negative window bits give a bare deflate stream without zlib's header and checksum, which is
  // the form ZIP entries hold.
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // The bound is large enough for all the output, so a single deflate call with Z_FINISH can
  // complete the stream.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Checked after deflateEnd, so that the stream's memory is freed before a throw.
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::uint32_t crc_of(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

}  // namespace

// Applies to entries added after this call, as earlier ones are already packed.
ZipBuilder& ZipBuilder::level(int level) {
  level_ = level;
  return *this;
}

ZipBuilder& ZipBuilder::file(std::string name, std::string data, ZipMethod method) {
  return entry({.name = std::move(name), .data = std::move(data), .method = method});
}

// The name is used as given, so the caller supplies the closing slash that marks a folder in a
// ZIP.
ZipBuilder& ZipBuilder::folder(std::string name) {
  return entry({.name = std::move(name), .method = ZipMethod::stored});
}

ZipBuilder& ZipBuilder::entry(ZipEntry e) {
  Packed p;
  p.method = static_cast<std::uint16_t>(e.method);
  // `encrypted` sets only the flag bit; the data is written as it is.
  p.flags = static_cast<std::uint16_t>(kFlagUtf8 | (e.encrypted ? kFlagEncrypted : 0));
  // Checksum and size are taken from the unpacked data, and must be read before the data is moved
  // away below.
  p.crc = e.crc.value_or(crc_of(e.data));
  p.declared_size = e.declared_size.value_or(e.data.size());
  if (e.packed) {
    p.data = std::move(*e.packed);
  } else if (e.method == ZipMethod::deflate) {
    p.data = raw_deflate(e.data, level_);
  } else if (e.method == ZipMethod::stored) {
    p.data = std::move(e.data);
  } else {
    throw std::invalid_argument("ZipBuilder packs only stored and deflate entries; give `packed`");
  }
  p.name = std::move(e.name);
  p.unix_mode = e.unix_mode;
  entries_.push_back(std::move(p));
  return *this;
}

std::string ZipBuilder::bytes() const {
  std::string out;
  std::string central;
  std::size_t total = 0;
  // 30 bytes are a local header's fixed part and 20 its ZIP64 field; the sum only saves
  // reallocations.
  for (const Packed& p : entries_) total += 30 + p.name.size() + 20 + p.data.size();
  out.reserve(total);
  central.reserve(entries_.size() * 80);

  for (const Packed& p : entries_) {
    // Taken before the header is written, since the central directory points to the start of the
    // local header.
    const std::uint64_t offset = out.size();
    const bool zip64_sizes = p.declared_size >= kMax32 || p.data.size() >= kMax32;
    const bool zip64_offset = offset >= kMax32;
    // The version a reader needs: 45 stands for 4.5, which brought ZIP64, and 20 for 2.0, which
    // covers deflate.
    const std::uint16_t version = (zip64_sizes || zip64_offset) ? 45 : 20;

    put32(out, kLocalSignature);
    put16(out, version);
    put16(out, p.flags);
    put16(out, p.method);
    put16(out, 0);  // time
    put16(out, kDosDate);
    put32(out, p.crc);
    put32(out, zip64_sizes ? kMax32 : static_cast<std::uint32_t>(p.data.size()));
    put32(out, zip64_sizes ? kMax32 : static_cast<std::uint32_t>(p.declared_size));
    put16(out, static_cast<std::uint16_t>(p.name.size()));
    // 20 is the ZIP64 field in full: 2 bytes of id, 2 of length and two 8-byte sizes. The unpacked
    // size comes first there, the reverse of the header's order.
    put16(out, zip64_sizes ? 20 : 0);
    out += p.name;
    if (zip64_sizes) {
      put16(out, kZip64ExtraId);
      put16(out, 16);
      put64(out, p.declared_size);
      put64(out, p.data.size());
    }
    out += p.data;

    // Holds only the values whose header fields are set to the maximum, in the fixed order size,
    // packed size, offset. All three make 24 bytes, or 28 with id and length; an offset alone
    // makes 8, or 12.
    std::string extra;
    if (zip64_sizes) {
      put64(extra, p.declared_size);
      put64(extra, p.data.size());
    }
    if (zip64_offset) put64(extra, offset);
    put32(central, kCentralSignature);
    // Made by: MS-DOS attributes, so none are unusual, unless a Unix mode is asked for.
    put16(central, static_cast<std::uint16_t>(p.unix_mode ? (3 << 8) | version : version));
    put16(central, version);
    put16(central, p.flags);
    put16(central, p.method);
    put16(central, 0);
    put16(central, kDosDate);
    put32(central, p.crc);
    put32(central, zip64_sizes ? kMax32 : static_cast<std::uint32_t>(p.data.size()));
    put32(central, zip64_sizes ? kMax32 : static_cast<std::uint32_t>(p.declared_size));
    put16(central, static_cast<std::uint16_t>(p.name.size()));
    put16(central, static_cast<std::uint16_t>(extra.empty() ? 0 : 4 + extra.size()));
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    // A Unix mode sits in the upper 16 bits, so octal 100755 (0x81ed) becomes 0x81ed0000.
    put32(central, p.unix_mode ? *p.unix_mode << 16 : 0);  // external attributes
    put32(central, zip64_offset ? kMax32 : static_cast<std::uint32_t>(offset));
    central += p.name;
    if (!extra.empty()) {
      put16(central, kZip64ExtraId);
      put16(central, static_cast<std::uint16_t>(extra.size()));
      central += extra;
    }
  }

  const std::uint64_t central_offset = out.size();
  const std::uint64_t count = entries_.size();
  out += central;
  // One value that does not fit is enough: the end record's counts, size and offset are then all
  // set to their maximum, and readers take them from the ZIP64 record.
  const bool zip64_end = count >= kMax16 || central_offset >= kMax32 || central.size() >= kMax32;
  if (zip64_end) {
    const std::uint64_t record_offset = out.size();
    put32(out, kZip64EndSignature);
    // Counts what follows this field: 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8 = 44.
    put64(out, 44);  // size of the rest of the record
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, count);
    put64(out, count);
    put64(out, central.size());
    put64(out, central_offset);
    // Readers start from the end of the archive, so this locator must stand directly before the
    // end record; it gives the offset of the ZIP64 record.
    put32(out, kZip64LocatorSignature);
    put32(out, 0);
    put64(out, record_offset);
    put32(out, 1);
  }
  put32(out, kEndSignature);
  put16(out, 0);
  put16(out, 0);
  put16(out, zip64_end ? kMax16 : static_cast<std::uint16_t>(count));
  put16(out, zip64_end ? kMax16 : static_cast<std::uint16_t>(count));
  put32(out, zip64_end ? kMax32 : static_cast<std::uint32_t>(central.size()));
  put32(out, zip64_end ? kMax32 : static_cast<std::uint32_t>(central_offset));
  put16(out, 0);
  return out;
}

std::filesystem::path ZipBuilder::write(const std::filesystem::path& path) const {
  const std::string data = bytes();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
  file.close();
  // Checked after close, so that a failed open, write or final flush is noticed here.
  if (!file) throw std::runtime_error("cannot write " + path.string());
  return path;
}

}  // namespace testing_support
