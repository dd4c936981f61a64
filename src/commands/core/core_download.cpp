#include "commands/core/core_download.h"

#include <fmt/format.h>

#include <limits>
#include <optional>

#include "commands/core/core_http.h"
#include "commands/core/streaming_sink.h"
#include "commands/models/app_handle.h"
#include "commands/models/app_state.h"
#include "commands/models/reply_records.h"
#include "commands/models/server_instance.h"
#include "commands/storage/beneath.h"
#include "commands/storage/file_tree.h"
#include "commands/storage/jar_inspection.h"
#include "common/digest.h"
#include "common/error_text.h"
#include "common/text.h"
#include "common/try.h"

namespace core {

namespace fs = std::filesystem;
using storage::FolderHandle;

namespace {

std::string size_error(std::string_view label) {
  return fmt::format("{} 다운로드 파일이 허용 크기(512MB)를 초과합니다.", label);
}

// The file, link or empty folder at `name` removed; nothing there is no error. Not a step of the
// test seam: these are the download's own leftovers.
std::expected<void, std::string> remove_if_present(const FolderHandle& folder, const fs::path& name) {
  std::error_code ec = folder.remove(name);
  if (!ec || ec == std::errc::no_such_file_or_directory) return {};
  return std::unexpected(storage::step_error_text(ec, folder.path_of(name)));
}

std::vector<common::DigestKind> published_digest(OfficialChecksum::Kind kind) {
  if (kind == OfficialChecksum::Kind::Sha256) return {common::DigestKind::Sha256};
  if (kind == OfficialChecksum::Kind::Md5) return {common::DigestKind::Md5};
  return {};
}

// Receives the body: the head decides on the declared length and opens the temporary file; each
// piece is counted, hashed (by the one digest that is published, if any) and written as it arrives.
class JarSink : public StreamingFileSink {
 public:
  JarSink(const AppHandle& app, const ServerInstance& server, const FolderHandle& folder, std::string_view jar_name,
          std::string_view label, OfficialChecksum::Kind digest)
      : StreamingFileSink(published_digest(digest)),
        app_(app),
        server_(server),
        folder_(folder),
        temp_(download_temp_name(jar_name)),
        label_(label) {}

  std::expected<void, std::string> head(const platform::HttpReplyHead& head) override {
    declared_ = head.content_length.value_or(0);
    if (declared_ > kCoreJarSizeLimit) return std::unexpected(size_error(label_));
    // A file left by an interrupted download goes first.
    TRY(remove_if_present(folder_, temp_));
    // The JAR's entries are checked while the rest arrives: after the last byte only the last
    // entries are left to unpack. The body is taken in pieces of up to 256 KiB, each with its
    // progress event; at most a hundredth of the declared length, so that a small file still
    // reports as it grows.
    const std::size_t piece =
        declared_ == 0 ? kLargestPiece : static_cast<std::size_t>(std::min<std::uint64_t>(declared_ / 100, kLargestPiece));
    TRY(open_file(folder_, temp_, [this](std::uint64_t written) { prescan_->written(written); }, piece));
    prescan_.emplace(folder_, temp_);
    return {};
  }
  // The writing thread reports to the prescan: it ends first.
  ~JarSink() override { (void)close(); }

  const std::string& temp() const { return temp_; }
  storage::JarPrescan* prescan() { return prescan_ ? &*prescan_ : nullptr; }

 protected:
  std::expected<void, std::string> admit(std::uint64_t total, bool overflow) override {
    if (!overflow && total <= kCoreJarSizeLimit) return {};
    discard();
    return std::unexpected(size_error(label_));
  }

  void progressed() override {
    if (declared_ == 0) return;
    const std::uint64_t got = received();
    std::uint64_t scaled = got > std::numeric_limits<std::uint64_t>::max() / 100 ? std::numeric_limits<std::uint64_t>::max()
                                                                                 : got * 100;
    emit_download_progress(app_, server_.id, label_, static_cast<std::uint8_t>(std::min<std::uint64_t>(scaled / declared_, 99)));
  }

 private:
  const AppHandle& app_;
  const ServerInstance& server_;
  const FolderHandle& folder_;
  std::string temp_;
  std::string_view label_;
  std::uint64_t declared_ = 0;
  std::optional<storage::JarPrescan> prescan_;
};

// Deletes the temporary file and answers the text.
std::unexpected<std::string> discard(const FolderHandle& folder, const fs::path& temp, std::string text) {
  (void)folder.remove(temp);
  return std::unexpected(std::move(text));
}

}  // namespace

std::string download_temp_name(std::string_view jar_name) { return fmt::format(".{}.quellorin-download", jar_name); }

std::string previous_jar_name(std::string_view jar_name) {
  return fs::path(jar_name).replace_extension("quellorin-previous").string();
}

void emit_download_progress(const AppHandle& app, std::string_view server_id, std::string_view label,
                            std::uint8_t progress) {
  app.emit_record("download-progress", DownloadProgress{std::string(server_id), std::string(label), progress});
}

std::expected<void, std::string> download_core_jar(const AppHandle& app, platform::HttpClient& client,
                                                   const ServerInstance& server, std::string_view url,
                                                   std::string_view jar_name, std::string_view label,
                                                   const OfficialChecksum& checksum) {
  if (url.size() < 8 || !url.starts_with("https://")) {
    return std::unexpected(fmt::format("{} 코어는 HTTPS가 아닌 주소에서 자동 다운로드할 수 없습니다.", label));
  }
  emit_download_progress(app, server.id, label, 0);

  const FolderHandle folder = TRY(storage::hold_new_folder(server.path));
  JarSink sink(app, server, folder, jar_name, label, checksum.kind);
  platform::HttpRequest request;
  request.url = std::string(url);
  // A body that breaks off or a write that fails leaves nothing half-written beside the JAR.
  if (auto sent = client.send(request, sink); !sent) {
    if (auto* prescan = sink.prescan()) prescan->stop();
    sink.discard();
    return std::unexpected(reply_error_text(label, sent.error()));
  }
  if (auto closed = sink.close(); !closed) return discard(folder, sink.temp(), closed.error());

  bool published = checksum.kind != OfficialChecksum::Kind::None;
  if (auto jar = storage::inspect_jar_file(folder, sink.temp(), sink.prescan()); !jar) {
    std::string_view kind = published ? "공식 체크섬과 JAR 전체 구조" : "공식 체크섬이 제공되지 않아 HTTPS 다운로드 후 JAR 전체 구조";
    return discard(folder, sink.temp(), fmt::format("{} 다운로드의 {} 검증에 실패했습니다: {}", label, kind, jar.error()));
  }
  if (published) {
    bool sha256 = checksum.kind == OfficialChecksum::Kind::Sha256;
    std::string actual = sha256 ? sink.hex(common::DigestKind::Sha256) : sink.hex(common::DigestKind::Md5);
    if (!common::ascii_iequals(actual, checksum.expected)) {
      return discard(folder, sink.temp(),
                     fmt::format("{} 다운로드의 공식 {} 체크섬 검증에 실패했습니다. 파일을 적용하지 않았습니다.", label,
                                 sha256 ? "SHA-256" : "MD5"));
    }
  }
  // The application handle always carries the state, so the "state not reachable" case of the
  // shell cannot arise here.
  TRY(apply_downloaded_jar(app.state(), server.id, folder, sink.temp(), jar_name));
  emit_download_progress(app, server.id, label, 100);
  return {};
}

namespace {

// The swap with the text of a failed final rename: the download names what failed, a put-back
// answers the file system's text alone. Every name is one in the held server folder, and what
// stands at the target is moved as it is: a link there is renamed and removed, never written
// through.
std::expected<void, std::string> swap_jar(AppState& state, std::string_view server_id, const FolderHandle& folder,
                                          const fs::path& temp, const fs::path& target, std::string_view running_text,
                                          bool downloaded) {
  // A start holds the gate from its running check until its process is recorded: waiting for it
  // here means a start is either in the table by the check below or comes after the swap.
  auto gate = state.update_gate.lock();
  auto servers = state.servers.lock();
  if (servers.poisoned()) return std::unexpected(std::string(common::poisoned_lock_text));
  if (servers->contains(std::string(server_id))) return discard(folder, temp, std::string(running_text));
  const fs::path previous = previous_jar_name(target.string());
  TRY(remove_if_present(folder, previous));
  const platform::ItemInfo there = TRY(storage::item_info(folder, target));
  if (there.type != platform::ItemType::none) {
    if (auto moved = storage::rename_item(folder, target, folder, previous); !moved) {
      return discard(folder, temp, moved.error());
    }
  }
  if (auto moved = storage::rename_item(folder, temp, folder, target); !moved) {
    if (there.type != platform::ItemType::none) {
      (void)folder.rename(previous, folder, target, platform::RenameMode::replace);
    }
    (void)folder.remove(temp);
    if (!downloaded) return std::unexpected(moved.error());
    return std::unexpected(fmt::format("다운로드한 JAR 적용에 실패했습니다: {}", moved.error()));
  }
  return remove_if_present(folder, previous);
}

}  // namespace

std::expected<void, std::string> apply_downloaded_jar(AppState& state, std::string_view server_id,
                                                      const FolderHandle& folder, const fs::path& temp,
                                                      const fs::path& target) {
  return swap_jar(state, server_id, folder, temp, target, kDownloadCancelledText, true);
}

std::expected<void, std::string> swap_in_jar(AppState& state, std::string_view server_id, const FolderHandle& folder,
                                             const fs::path& temp, const fs::path& target,
                                             std::string_view running_text) {
  return swap_jar(state, server_id, folder, temp, target, running_text, false);
}

}  // namespace core
