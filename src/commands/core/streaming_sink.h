#pragma once

// A download body streamed into one file as it arrives: each piece admitted (a size limit),
// counted, fed to the running digests and written whole, then progress reported. The core JAR
// download and the modpack downloads build their sinks on it; each decides in its own `head` what
// the answer must be and opens the file there.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/digest.h"
#include "platform/folder_handle.h"
#include "platform/http_client.h"

namespace core {

class StreamingFileSink : public platform::HttpBodySink {
 public:
  explicit StreamingFileSink(const std::vector<common::DigestKind>& digests);
  ~StreamingFileSink() override;
  StreamingFileSink(const StreamingFileSink&) = delete;
  StreamingFileSink& operator=(const StreamingFileSink&) = delete;

  std::expected<void, std::string> piece(std::string_view bytes) final;

  // Flushes (and syncs, see `open_file`) and closes the file; a failed flush is a write failure
  // (the system's text).
  std::expected<void, std::string> close();
  // Closes and deletes the file, if one was begun.
  void discard();

  // The file's name in the held folder it was made in.
  const std::filesystem::path& file_path() const { return path_; }
  std::uint64_t received() const { return received_; }
  // The digest of everything received (the digest is finished then).
  std::string hex(common::DigestKind kind);

 protected:
  // Makes the new file `name` in a held folder (nothing may stand there, a link neither:
  // beneath.h's texts); the folder outlives the sink. The system's text on failure. With
  // `written`, the body is taken in pieces of `piece_bytes` (at most 256 KiB) gathered from what
  // the client delivers, digested and written on a thread of their own, so that the transfer never
  // waits for them; `written` hears there how much of the file is written (to the file itself).
  // `progressed` then follows each piece handed over, the last one at `close`. A failed write
  // fails the next piece, or `close`. The file is then on the disk when `close` returns: each
  // piece's writing out starts as it is written, so the last sync has little left.
  std::expected<void, std::string> open_file(const platform::FolderHandle& folder, std::filesystem::path name,
                                             std::function<void(std::uint64_t)> written = {},
                                             std::size_t piece_bytes = kLargestPiece);
  static constexpr std::size_t kLargestPiece = 256 * 1024;
  // Before a piece is taken: `total` is the count the piece brings the body to, `overflow` true
  // when that count does not fit 64 bits.
  virtual std::expected<void, std::string> admit(std::uint64_t total, bool overflow) {
    (void)total;
    (void)overflow;
    return {};
  }
  // The text of a failed write, from the system's.
  virtual std::string write_failed(std::string system_text) { return system_text; }
  // After a piece was written (or handed over to be written).
  virtual void progressed() {}

 private:
  struct Handoff;
  // With `written`: the thread that digests and writes the pieces.
  void start_handoff(std::function<void(std::uint64_t)> written, std::size_t piece_bytes);
  void start_writeback(std::uint64_t offset, std::uint64_t length);
  // Digests and writes `bytes` here, or the system's text.
  std::optional<std::string> write_piece(std::string_view bytes);
  // Gathers `bytes`; true when that made a piece, which went to the handoff's thread.
  std::expected<bool, std::string> hand_off(std::string_view bytes);
  // Ends the handoff's thread, after writing what it holds when `write_rest`; its failure, if any.
  std::optional<std::string> end_handoff(bool write_rest);

  std::vector<std::pair<common::DigestKind, common::Digest>> digests_;
  std::unique_ptr<Handoff> handoff_;
  std::filesystem::path path_;
  const platform::FolderHandle* folder_ = nullptr;
  std::optional<platform::NewFile> held_;
  std::uint64_t received_ = 0;
};

}  // namespace core
