/*
 * Takes a body on the receiving thread and gets it into one file, with or without a second thread.
 * Without a `written` callback, `piece` digests and writes at once. With one, bytes gather in
 * `filling`, move to the `waiting` queue once there are enough, and the handoff's thread takes
 * them from there. A failure on that thread comes back through the shared `failure`, at the next
 * full piece or at `close`. That thread uses the digests and the held file without a lock, so
 * `hex` belongs after `close`, which joins it.
 */
#include "commands/core/streaming_sink.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "commands/storage/beneath.h"
#include "common/error_text.h"

namespace core {

// What the client delivers gathered into pieces, at most 16 of them waiting: the receiving thread
// copies, the handoff's thread digests and writes. Progress is reported for each piece, so it no
// longer costs an event (and a wake-up of the event loop) for each 16 KiB the transfer brings.
constexpr std::size_t kWaitingBatches = 16;

struct StreamingFileSink::Handoff {
  std::function<void(std::uint64_t)> written;
  std::size_t piece_bytes = kLargestPiece;
  // Guards `waiting`, `ending` and `failure`; `changed` wakes both sides, the writer for work and
  // the receiver for room.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> waiting;
  std::string filling;  // the receiving thread's own
  bool ending = false;
  std::optional<std::string> failure;
  std::thread thread;
};

StreamingFileSink::StreamingFileSink(const std::vector<common::DigestKind>& digests) {
  for (common::DigestKind kind : digests) digests_.emplace_back(kind, common::Digest(kind));
}

// Derived parts are already gone here, so `close` reaches only this class's own `progressed` and
// `write_failed`.
StreamingFileSink::~StreamingFileSink() { (void)close(); }

std::expected<void, std::string> StreamingFileSink::open_file(const platform::FolderHandle& folder,
                                                             std::filesystem::path name,
                                                             std::function<void(std::uint64_t)> written,
                                                             std::size_t piece_bytes) {
  (void)close();
  folder_ = &folder;
  path_ = std::move(name);
  auto made = folder.create_file(path_);
  if (!made) return std::unexpected(storage::step_error_text(made.error(), folder.path_of(path_)));
  held_.emplace(std::move(*made));
  // Only once the file is held, because the new thread writes through `held_`.
  start_handoff(std::move(written), piece_bytes);
  return {};
}

void StreamingFileSink::start_handoff(std::function<void(std::uint64_t)> written, std::size_t piece_bytes) {
  if (!written) return;
  handoff_ = std::make_unique<Handoff>();
  handoff_->written = std::move(written);
  // 0 becomes 1, so each non-empty delivery is a piece of its own; 1 MiB becomes 256 KiB.
  handoff_->piece_bytes = std::clamp<std::size_t>(piece_bytes, 1, kLargestPiece);
  try {
    handoff_->thread = std::thread([this, h = handoff_.get()] {
      std::uint64_t done = 0;
      std::unique_lock lock(h->mutex);
      for (;;) {
        h->changed.wait(lock, [&] { return h->ending || !h->waiting.empty(); });
        // Reached with an empty queue only when ending, so pieces still queued at the end are
        // written first.
        if (h->waiting.empty()) return;
        std::string batch = std::move(h->waiting.front());
        h->waiting.pop_front();
        h->changed.notify_all();
        // Unlocked while digesting and writing, so the receiver can go on queueing.
        lock.unlock();
        std::optional<std::string> failure = write_piece(batch);
        if (!failure) {
          // `done` is still the piece's offset here: the second piece of 262144 bytes starts at
          // 262144, and the next line then reports 524288.
          start_writeback(done, batch.size());
          h->written(done += batch.size());
        }
        lock.lock();
        if (failure) {
          h->failure = std::move(failure);
          h->waiting.clear();
          // Wakes a receiver waiting for room, which nobody would make any more once this thread
          // returns.
          h->changed.notify_all();
          return;
        }
      }
    });
  } catch (const std::system_error&) {
    handoff_.reset();  // no thread: the pieces are written as they come
  }
}

void StreamingFileSink::start_writeback(std::uint64_t offset, std::uint64_t length) {
  if (held_) held_->start_writeback(offset, length);
}

std::optional<std::string> StreamingFileSink::write_piece(std::string_view bytes) {
  for (auto& [kind, digest] : digests_) digest.update(bytes);
  if (std::error_code ec = held_->write(bytes)) return common::error_text(ec);
  return std::nullopt;
}

std::expected<bool, std::string> StreamingFileSink::hand_off(std::string_view bytes) {
  Handoff& h = *handoff_;
  // Room for the whole piece at once: grown piece by piece, it would be copied over and again.
  if (h.filling.empty()) h.filling.reserve(h.piece_bytes + bytes.size());
  h.filling.append(bytes);
  // Deliveries are never split: with 262144 wanted, deliveries of 10000 bytes make a piece of
  // 270000.
  if (h.filling.size() < h.piece_bytes) return false;
  std::unique_lock lock(h.mutex);
  h.changed.wait(lock, [&] { return h.failure || h.waiting.size() < kWaitingBatches; });
  if (h.failure) return std::unexpected(write_failed(*h.failure));
  h.waiting.push_back(std::exchange(h.filling, {}));
  h.changed.notify_all();
  return true;
}

std::optional<std::string> StreamingFileSink::end_handoff(bool write_rest) {
  if (!handoff_) return std::nullopt;
  Handoff& h = *handoff_;
  {
    std::lock_guard lock(h.mutex);
    if (!write_rest) {
      h.waiting.clear();
    } else if (!h.filling.empty() && !h.failure) {
      // Queued without waiting for room, so the queue can briefly hold 17.
      h.waiting.push_back(std::move(h.filling));
    }
    h.ending = true;
  }
  h.changed.notify_all();
  h.thread.join();
  std::optional<std::string> failure = std::move(h.failure);
  handoff_.reset();
  return failure;
}

std::expected<void, std::string> StreamingFileSink::piece(std::string_view bytes) {
  const bool overflow = bytes.size() > std::numeric_limits<std::uint64_t>::max() - received_;
  const std::uint64_t total = overflow ? std::numeric_limits<std::uint64_t>::max() : received_ + bytes.size();
  // Asked before `received_` changes, so a refused piece is neither counted nor written.
  if (auto admitted = admit(total, overflow); !admitted) return admitted;
  received_ = total;
  if (handoff_) {
    auto handed = hand_off(bytes);
    if (!handed) return std::unexpected(std::move(handed.error()));
    if (*handed) progressed();
    return {};
  }
  if (auto failure = write_piece(bytes)) return std::unexpected(write_failed(std::move(*failure)));
  progressed();
  return {};
}

std::expected<void, std::string> StreamingFileSink::close() {
  if (!held_) return {};
  // The body's last piece, shorter than the others.
  const bool last_piece = handoff_ && !handoff_->filling.empty();
  // Read before `end_handoff`, which resets `handoff_`.
  const bool durable = handoff_ != nullptr;
  std::optional<std::string> failure = end_handoff(true);
  if (last_piece && !failure) progressed();
  if (durable && !failure) {
    if (std::error_code synced = held_->sync()) failure = common::error_text(synced);
  }
  // Closed even after a failure, but the earlier failure is the one reported.
  const std::error_code closed = held_->close();
  held_.reset();
  if (failure) return std::unexpected(write_failed(std::move(*failure)));
  if (closed) return std::unexpected(write_failed(common::error_text(closed)));
  return {};
}

void StreamingFileSink::discard() {
  // Drops the queued pieces first, so that `close` finds no handoff and neither writes the rest
  // nor syncs a file about to be deleted.
  if (held_) (void)end_handoff(false);
  (void)close();
  if (folder_ && !path_.empty()) (void)folder_->remove(path_);
}

std::string StreamingFileSink::hex(common::DigestKind kind) {
  for (auto& [k, digest] : digests_) {
    if (k == kind) return digest.hex();
  }
  // A kind not asked for at construction gives an empty text.
  return {};
}

}  // namespace core
