#include "commands/core/streaming_sink.h"

#include <cerrno>
#include <limits>
#include <system_error>

#include "commands/storage/closures.h"

namespace core {

namespace {

std::string system_text(int code) { return storage::error_text(std::error_code(code, std::system_category())); }

}  // namespace

StreamingFileSink::StreamingFileSink(const std::vector<common::DigestKind>& digests) {
  for (common::DigestKind kind : digests) digests_.emplace_back(kind, common::Digest(kind));
}

StreamingFileSink::~StreamingFileSink() { (void)close(); }

std::expected<void, std::string> StreamingFileSink::open_file(std::filesystem::path path, bool unbuffered) {
  (void)close();
  path_ = std::move(path);
  file_ = std::fopen(path_.c_str(), "wb");
  if (!file_) return std::unexpected(system_text(errno));
  if (unbuffered) std::setvbuf(file_, nullptr, _IONBF, 0);
  return {};
}

std::expected<void, std::string> StreamingFileSink::piece(std::string_view bytes) {
  const bool overflow = bytes.size() > std::numeric_limits<std::uint64_t>::max() - received_;
  const std::uint64_t total = overflow ? std::numeric_limits<std::uint64_t>::max() : received_ + bytes.size();
  if (auto admitted = admit(total, overflow); !admitted) return admitted;
  received_ = total;
  for (auto& [kind, digest] : digests_) digest.update(bytes);
  // The piece goes out whole; a write that a signal interrupted goes on where it stopped.
  while (!bytes.empty()) {
    errno = 0;
    const std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), file_);
    bytes.remove_prefix(n);
    if (bytes.empty()) break;
    if (errno != EINTR) return std::unexpected(write_failed(system_text(errno ? errno : EIO)));
    std::clearerr(file_);
  }
  progressed();
  return {};
}

std::expected<void, std::string> StreamingFileSink::close() {
  if (!file_) return {};
  const int rc = std::fclose(file_);
  file_ = nullptr;
  if (rc != 0) return std::unexpected(write_failed(system_text(errno)));
  return {};
}

void StreamingFileSink::discard() {
  (void)close();
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

std::string StreamingFileSink::hex(common::DigestKind kind) {
  for (auto& [k, digest] : digests_) {
    if (k == kind) return digest.hex();
  }
  return {};
}

}  // namespace core
