#pragma once

// A download body streamed into one file as it arrives: each piece admitted (a size limit),
// counted, fed to the running digests and written whole, then progress reported. The core JAR
// download and the modpack downloads build their sinks on it; each decides in its own `head` what
// the answer must be and opens the file there.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/digest.h"
#include "platform/http_client.h"

namespace core {

class StreamingFileSink : public platform::HttpBodySink {
 public:
  explicit StreamingFileSink(const std::vector<common::DigestKind>& digests);
  ~StreamingFileSink() override;
  StreamingFileSink(const StreamingFileSink&) = delete;
  StreamingFileSink& operator=(const StreamingFileSink&) = delete;

  std::expected<void, std::string> piece(std::string_view bytes) final;

  // Flushes and closes the file; a failed flush is a write failure (the system's text).
  std::expected<void, std::string> close();
  // Closes and deletes the file, if one was begun.
  void discard();

  const std::filesystem::path& file_path() const { return path_; }
  std::uint64_t received() const { return received_; }
  // The digest of everything received (the digest is finished then).
  std::string hex(common::DigestKind kind);

 protected:
  // Creates the file or truncates the one there; the system's text on failure. `unbuffered`: each
  // piece reaches the file when `piece` writes it, for a reader of the growing file.
  std::expected<void, std::string> open_file(std::filesystem::path path, bool unbuffered = false);
  // Before a piece is taken: `total` is the count the piece brings the body to, `overflow` true
  // when that count does not fit 64 bits.
  virtual std::expected<void, std::string> admit(std::uint64_t total, bool overflow) {
    (void)total;
    (void)overflow;
    return {};
  }
  // The text of a failed write, from the system's.
  virtual std::string write_failed(std::string system_text) { return system_text; }
  // After a piece was written.
  virtual void progressed() {}

 private:
  std::vector<std::pair<common::DigestKind, common::Digest>> digests_;
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::uint64_t received_ = 0;
};

}  // namespace core
