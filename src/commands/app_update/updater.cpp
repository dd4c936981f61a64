/*
 * Asks the feed for a newer version, downloads its package into memory, verifies it and renames it
 * over the program file. check() stores the offer in held_, download() adds the verified bytes to
 * that same Held, and install() accepts nothing else, so the calls go in that order. busy_ turns a
 * second operation away instead of queueing it. mutex_ guards held_ for short moments and is not
 * kept across network or file work, so close() can drop the offer even while a download runs.
 */
#include "commands/app_update/updater.h"

#include <fmt/format.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <vector>

#include "commands/models/app_state.h"
#include "common/error_text.h"
#include "common/minisign.h"
#include "common/text.h"
#include "json/members.h"
#include "json/record.h"
#include "json/writer.h"
#include "platform/durable_write.h"
#include "platform/http_client.h"

namespace app_update {
namespace {

using namespace std::chrono_literals;

// Progress reaches the page in steps of at least this much, not once per network read.
constexpr std::size_t kProgressStep = 256 * 1024;
constexpr auto kConnectLimit = 15s;

struct SemVer {
  std::vector<std::uint64_t> core;  // three numbers
  std::vector<std::string> pre;     // pre-release identifiers
};

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::uint64_t> number_of(std::string_view s) {
  // Semantic versions forbid leading zeros: "0" gives 0, "01" gives nothing. A number too large
  // for 64 bits makes from_chars report an error and gives nothing too.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The pieces are views into `s`, so its text must outlive them. Empty pieces are kept: "1..2"
// gives "1", "" and "2", which lets parse_semver refuse such a version.
std::vector<std::string_view> split(std::string_view s, char by) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(by);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::optional<SemVer> parse_semver(std::string_view text) {
  text = common::trim(text);
  if (text.starts_with('v')) text.remove_prefix(1);
  // Build metadata is cut before the dash is looked up, because it may contain one: "1.2.3+a-b"
  // must not gain the pre-release "b".
  text = text.substr(0, text.find('+'));
  SemVer v;
  auto dash = text.find('-');
  for (auto part : split(text.substr(0, dash), '.')) {
    auto n = number_of(part);
    if (!n) return std::nullopt;
    v.core.push_back(*n);
  }
  if (v.core.size() != 3) return std::nullopt;
  if (dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      // "1.2.3-" yields one empty identifier and is refused rather than taken for the release
      // 1.2.3.
      if (id.empty()) return std::nullopt;
      v.pre.emplace_back(id);
    }
  }
  return v;
}

int compare_identifiers(const std::string& a, const std::string& b) {
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Comparing digits as text avoids any overflow: the shorter number is the smaller ("9" before
    // "10"), and texts of equal length sort as their numbers do.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a == b ? 0 : (a < b ? -1 : 1);
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers rank below others
  return a == b ? 0 : (a < b ? -1 : 1);
}

// Streams the package into memory with its events; its size is held to the feed's and the cap.
class PackageSink : public platform::HttpBodySink {
 public:
  PackageSink(const DownloadListener& on_event, std::optional<std::uint64_t> expected, std::uint64_t cap)
      : on_event_(on_event), expected_(expected), cap_(cap) {}

  std::expected<void, std::string> head(const platform::HttpReplyHead& head) override {
    if (head.content_length) {
      // Both checks precede reserve(), so an announced length beyond the cap or unlike the feed's
      // never leads to an allocation of that size.
      if (*head.content_length > cap_) return std::unexpected(over_cap());
      if (expected_ && *head.content_length != *expected_) return std::unexpected(unlike_feed(*head.content_length));
      body.reserve(*head.content_length);
    } else if (expected_) {
      // read_offer has already held the feed's size to the cap, which bounds this reservation.
      body.reserve(*expected_);
    }
    nlohmann::json data = nlohmann::json::object();
    // The key is present even when the reply announces no length; its value is then null.
    data["contentLength"] = head.content_length ? nlohmann::json(*head.content_length) : nlohmann::json();
    emit({{"event", "Started"}, {"data", data}});
    return {};
  }

  std::expected<void, std::string> piece(std::string_view bytes) override {
    std::uint64_t total = body.size() + bytes.size();
    // The reply may announce no length, so the limits are applied again to the bytes that really
    // arrive, before they are appended.
    if (total > cap_) return std::unexpected(over_cap());
    if (expected_ && total > *expected_) return std::unexpected(unlike_feed(total));
    body.append(bytes);
    unreported_ += bytes.size();
    // chunkLength is the growth since the last event, not the total. With pieces of 100,000 bytes
    // the third brings the count to 300,000, past the step of 262,144, and one event reports
    // 300,000.
    if (unreported_ >= kProgressStep) flush();
    return {};
  }

  // Call this once, after the transfer has succeeded. It reports the remainder below a full step,
  // so the chunk lengths add up to the body's size, and it catches a body that ended short, since
  // piece() refuses only an excess. "Finished" goes out before the signature check: it means the
  // bytes arrived, not that they were accepted.
  std::expected<void, std::string> finish() {
    flush();
    if (expected_ && body.size() != *expected_) return std::unexpected(unlike_feed(body.size()));
    emit({{"event", "Finished"}});
    return {};
  }

  std::string body;

 private:
  void flush() {
    if (unreported_ == 0) return;
    emit({{"event", "Progress"}, {"data", {{"chunkLength", unreported_}}}});
    unreported_ = 0;
  }
  void emit(const nlohmann::json& event) {
    if (on_event_) on_event_(json::write_compact(event));
  }
  std::string over_cap() const { return fmt::format("the update package is larger than the limit of {} bytes", cap_); }
  // Dereferences expected_, so callers must have tested that it is set.
  std::string unlike_feed(std::uint64_t size) const {
    return fmt::format("the update package size {} differs from the size {} the feed announced", size, *expected_);
  }

  // Held by reference: the listener must outlive the sink, as download()'s argument does.
  const DownloadListener& on_event_;
  std::optional<std::uint64_t> expected_;
  std::uint64_t cap_;
  std::uint64_t unreported_ = 0;
};

std::expected<platform::HttpClient, std::string> client_for(const UpdaterSettings& settings,
                                                             std::chrono::milliseconds timeout) {
  platform::HttpClientOptions options;
  options.user_agent = settings.user_agent;
  // A total timeout under 15 s shortens the connect limit as well: 5 s overall leaves at most 5 s
  // to connect.
  options.connect_timeout = std::min<std::chrono::milliseconds>(kConnectLimit, timeout);
  options.total_timeout = timeout;
  options.ca_file = settings.ca_file;
  auto client = platform::HttpClient::build(std::move(options));
  if (!client) return std::unexpected(fmt::format("the update client cannot be set up: {}", client.error()));
  return client;
}

// The HTTP client's own text for a request names the address; ours says what it was for.
std::string request_error_text(std::string_view what, const platform::HttpError& error) {
  switch (error.stage) {
    case platform::HttpError::Stage::Request:
      return fmt::format("failed to connect to the update server for the {}: {}", what, error.text);
    case platform::HttpError::Stage::Body:
      return fmt::format("network error while reading the {}: {}", what, error.text);
    case platform::HttpError::Stage::Sink:
      // A refusal by the sink already says what was wrong, so it passes on without a network
      // prefix.
      break;
  }
  return error.text;
}

// Version, platform entry, url and signature are required, each with its own failure text; date,
// notes and size may be absent.
std::expected<UpdateOffer, std::string> read_offer(const UpdaterSettings& settings, const nlohmann::json& feed) {
  if (!feed.is_object()) return std::unexpected(std::string("the update feed json is not an object"));
  UpdateOffer offer;
  auto version = json::string_member(feed, "version");
  if (!version) return std::unexpected(std::string("the update feed json has no version text"));
  offer.version = *version;
  offer.current_version = settings.current_version;
  offer.date = json::string_member(feed, "pub_date");
  offer.body = json::string_member(feed, "notes");
  offer.raw_json = json::write_compact(feed);

  auto platforms = feed.find("platforms");
  // Points into `feed`, so it is valid only as long as that document is.
  const nlohmann::json* entry = nullptr;
  if (platforms != feed.end() && platforms->is_object()) {
    auto found = platforms->find(settings.platform);
    if (found != platforms->end() && found->is_object()) entry = &*found;
  }
  if (!entry) {
    return std::unexpected(
        fmt::format("the update feed offers no package for the target platform {}", settings.platform));
  }
  auto url = json::string_member(*entry, "url");
  auto signature = json::string_member(*entry, "signature");
  if (!url || !signature) {
    return std::unexpected(fmt::format("the update feed json entry for {} lacks its url or signature", settings.platform));
  }
  if (!url->starts_with("https://")) {
    return std::unexpected(fmt::format("the update package address is not HTTPS and is refused: {}", *url));
  }
  offer.url = *url;
  offer.signature = *signature;
  if (auto size = entry->find("size"); size != entry->end() && !size->is_null()) {
    // The unsigned test turns away negative numbers, fractions and text before get() could convert
    // them. A missing or null size is allowed and leaves the sink with the cap alone.
    if (!size->is_number_unsigned() || size->get<std::uint64_t>() == 0) {
      return std::unexpected(std::string("the update feed json gives an invalid package size"));
    }
    offer.size = size->get<std::uint64_t>();
    if (*offer.size > settings.size_cap) {
      return std::unexpected(
          fmt::format("the update package of {} bytes is larger than the limit of {} bytes", *offer.size, settings.size_cap));
    }
  }
  return offer;
}

// The version the signer vouched for: a "version:X.Y.Z" word of the trusted comment.
bool names_version(std::string_view trusted_comment, std::string_view version) {
  std::string wanted = fmt::format("version:{}", version);
  for (auto word : split(trusted_comment, ' ')) {
    for (auto part : split(word, '\t')) {
      // Whole words must match the feed's own spelling: "version:2.3.0-rc.1" does not vouch for
      // 2.3.0, and an offer of "v2.3.0" needs "version:v2.3.0".
      if (part == wanted) return true;
    }
  }
  return false;
}

std::expected<void, std::string> verify_package(const UpdaterSettings& settings, const UpdateOffer& offer,
                                                std::string_view bytes) {
  // Key and signature are each base64 around a minisign text, so both are decoded and then parsed,
  // and every step has its own failure text. `bytes` has to be the complete package.
  auto key_text = common::base64_decode(std::string(common::trim(settings.public_key)));
  if (!key_text) return std::unexpected(fmt::format("the update public key is not base64: {}", key_text.error()));
  auto key = common::parse_minisign_public_key(*key_text);
  if (!key) return std::unexpected(fmt::format("the update public key is unusable: {}", key.error()));
  auto signature_text = common::base64_decode(std::string(common::trim(offer.signature)));
  if (!signature_text) return std::unexpected(fmt::format("the update signature is not base64: {}", signature_text.error()));
  auto signature = common::parse_minisign_signature(*signature_text);
  if (!signature) return std::unexpected(fmt::format("the update signature is unreadable: {}", signature.error()));
  if (auto verified = common::verify_minisign(*key, *signature, bytes); !verified) {
    return std::unexpected(fmt::format("the update signature check failed: {}", verified.error()));
  }
  // The trusted comment is consulted only after the signature check has passed; until then it is
  // merely text that came with the feed.
  if (!names_version(signature->trusted_comment, offer.version)) {
    return std::unexpected(fmt::format(
        "the update signature's trusted comment does not name the offered version {}", offer.version));
  }
  return {};
}

// One update operation at a time.
class Busy {
 public:
  // exchange() sets the flag and returns its old value in one atomic step, so of two callers
  // arriving together exactly one sees false and takes it.
  explicit Busy(std::atomic<bool>& flag) : flag_(flag), taken_(!flag.exchange(true)) {}
  ~Busy() {
    // A refused caller must leave the flag alone, or its destructor would free it under the
    // operation that still runs.
    if (taken_) flag_.store(false);
  }
  bool taken() const { return taken_; }

 private:
  std::atomic<bool>& flag_;
  bool taken_;
};

constexpr std::string_view kBusyText = "another update operation is still running";

}  // namespace

// An operation copies the shared_ptr and so keeps the offer alive after close() has let it go.
// `package` stays empty until verify_package has accepted the bytes.
struct Updater::Held {
  UpdateOffer offer;
  std::optional<std::string> package;  // verified bytes
};

std::string UpdateOffer::reply_json() const {
  nlohmann::json reply = nlohmann::json::object();
  reply["version"] = version;
  reply["currentVersion"] = current_version;
  reply["date"] = date ? nlohmann::json(*date) : nlohmann::json();
  reply["body"] = body ? nlohmann::json(*body) : nlohmann::json();
  // The feed goes in as a JSON value rather than as a quoted text; should it not parse, the page
  // gets null.
  auto raw = json::parse(raw_json);
  reply["rawJson"] = raw ? *raw : nlohmann::json();
  return json::write_compact(reply);
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_semver(a), vb = parse_semver(b);
  if (!va || !vb) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    if (va->core[i] != vb->core[i]) return va->core[i] < vb->core[i] ? -1 : 1;
  }
  // A pre-release ranks below its release.
  if (va->pre.empty() || vb->pre.empty()) {
    // At least one list is empty here, so equal emptiness means two releases. Otherwise the
    // release wins: 2.3.0 against 2.3.0-rc.1 gives 1.
    if (va->pre.empty() == vb->pre.empty()) return 0;
    return va->pre.empty() ? 1 : -1;
  }
  for (std::size_t i = 0; i < std::min(va->pre.size(), vb->pre.size()); ++i) {
    // The first difference decides: for rc.2 against rc.10, "rc" ties and then 2 against 10 gives
    // -1.
    if (int c = compare_identifiers(va->pre[i], vb->pre[i]); c != 0) return c;
  }
  if (va->pre.size() == vb->pre.size()) return 0;
  // When all shared identifiers tie, the longer list ranks higher: 1.0.0-rc comes before
  // 1.0.0-rc.1.
  return va->pre.size() < vb->pre.size() ? -1 : 1;
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

std::expected<std::optional<UpdateOffer>, std::string> Updater::check(std::chrono::milliseconds timeout) {
  Busy busy(busy_);
  if (!busy.taken()) return std::unexpected(std::string(kBusyText));
  {
    std::lock_guard lock(mutex_);
    // The earlier offer goes before the request is made, so a check that fails or finds nothing
    // newer leaves nothing to download.
    held_.reset();
  }
  auto client = client_for(settings_, timeout);
  if (!client) return std::unexpected(client.error());
  platform::CappedBody sink({kFeedSizeCap, fmt::format("the update feed is larger than {} bytes", kFeedSizeCap)});
  platform::HttpRequest request;
  request.url = settings_.feed_url;
  request.headers.emplace_back("accept", "application/json");
  if (auto sent = client->send(request, sink); !sent) return std::unexpected(request_error_text("update feed", sent.error()));
  auto feed = json::parse(sink.body);
  if (!feed) return std::unexpected(fmt::format("the update feed is not valid json: {}", feed.error()));
  // The version decides first: a feed that offers nothing newer needs no package for this platform.
  if (feed->is_object()) {
    // A feed that is no object or has no version text falls through to read_offer, which words
    // that failure.
    if (auto version = json::string_member(*feed, "version")) {
      auto order = compare_versions(*version, settings_.current_version);
      if (!order) {
        return std::unexpected(fmt::format("the update feed json has an invalid version {}", *version));
      }
      // An equal or older version is a success without an offer, and held_ stays empty.
      if (*order <= 0) return std::optional<UpdateOffer>();
    }
  }
  auto offer = read_offer(settings_, *feed);
  if (!offer) return std::unexpected(offer.error());
  std::lock_guard lock(mutex_);
  // Each offer gets a new Held instead of a changed old one, because download() recognises its
  // offer by the pointer.
  held_ = std::make_shared<Held>(Held{*offer, std::nullopt});
  return std::optional<UpdateOffer>(*offer);
}

std::expected<void, std::string> Updater::download(const DownloadListener& on_event,
                                                   std::chrono::milliseconds timeout) {
  Busy busy(busy_);
  if (!busy.taken()) return std::unexpected(std::string(kBusyText));
  std::shared_ptr<Held> held;
  {
    std::lock_guard lock(mutex_);
    held = held_;
  }
  if (!held) return std::unexpected(std::string("no update was offered to download; check for updates first"));
  // A package verified earlier is reused; the listener then gets no events at all.
  if (held->package) return {};
  // Tested before any request, so no package is fetched that could not be verified.
  if (common::trim(settings_.public_key).empty()) {
    return std::unexpected(std::string("the update public key is not configured; downloads are refused"));
  }
  auto client = client_for(settings_, timeout);
  if (!client) return std::unexpected(client.error());
  PackageSink sink(on_event, held->offer.size, settings_.size_cap);
  platform::HttpRequest request;
  request.url = held->offer.url;
  if (auto sent = client->send(request, sink); !sent) return std::unexpected(request_error_text("update package", sent.error()));
  if (auto finished = sink.finish(); !finished) return std::unexpected(finished.error());
  // Verification works on the sink's own buffer, and the bytes reach `held` only after it passes,
  // so a failed download leaves the offer ready for another try.
  if (auto verified = verify_package(settings_, held->offer, sink.body); !verified) {
    return std::unexpected(verified.error());
  }
  std::lock_guard lock(mutex_);
  // A close in the meantime let this offer go; its package goes with it.
  if (held_ != held) return std::unexpected(std::string("the update was released while it downloaded (cancelled)"));
  held->package = std::move(sink.body);
  return {};
}

std::expected<void, std::string> Updater::install(AppState& state) {
  Busy busy(busy_);
  if (!busy.taken()) return std::unexpected(std::string(kBusyText));
  std::shared_ptr<Held> held;
  {
    std::lock_guard lock(mutex_);
    held = held_;
  }
  // `package` is read without mutex_: download() is its only writer, and busy_ keeps that from
  // running now.
  if (!held || !held->package) return std::unexpected(std::string("no verified update package is ready to install"));
  // The gate stays taken for the whole replacement, so the phase cannot go back to idle (and a
  // server start in) under it.
  auto gate = state.update_gate.lock();
  if (state.update_phase.load() != static_cast<std::uint8_t>(UpdatePhase::Ready)) {
    return std::unexpected(std::string(
        "the update can only be installed once every server has stopped (the update phase is not ready)"));
  }
  // Lets installing() answer at once, without waiting for the gate held here.
  installing_.store(true);
  auto replaced = replace_program_file(*held->package);
  installing_.store(false);
  // Phase and package are left as they are, so a failed replacement can be tried again without a
  // new download.
  return replaced;
}

std::expected<void, std::string> Updater::replace_program_file(const std::string& bytes) {
  namespace fs = std::filesystem;
  const fs::path& program = settings_.program_file;
  if (program.empty()) return std::unexpected(std::string("the program file to replace is unknown"));
  fs::path folder = program.parent_path();
  // The file lies in the program's own folder because a rename cannot cross file systems. For
  // /opt/app/tool it is /opt/app/.tool.quellorin-update.
  fs::path temporary = folder / fmt::format(".{}.quellorin-update", program.filename().string());
  if (auto ec = platform::write_file_synced(temporary, bytes)) {
    return std::unexpected(
        fmt::format("the update cannot be written beside the program ({}): {}", temporary.string(), common::error_text(ec)));
  }
  // `ignored` takes the outcome of the clean-up, so a failing removal cannot hide the error that
  // is reported.
  auto fail = [&](std::string_view step, const std::error_code& ec) -> std::expected<void, std::string> {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return std::unexpected(fmt::format("the update cannot {}: {}", step, common::error_text(ec)));
  };
  std::error_code ec;
  // Replaces the whole mode with 0755, whatever the file was created with.
  fs::permissions(temporary, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec,
                  ec);
  if (ec) return fail("be made executable", ec);
  // A POSIX rename swaps the name in one step: the path leads to the old program or the new one,
  // never to nothing, and the running process keeps its old file.
  fs::rename(temporary, program, ec);
  if (ec) return fail(fmt::format("replace the program file {}", program.string()), ec);
  // The new program is already in place here, so this error does not mean the replacement was
  // undone. `fail` is not used because the temporary name is gone after the rename.
  if (auto synced = platform::sync_folder(folder)) {
    return std::unexpected(fmt::format("the program folder cannot be synced after the update: {}", common::error_text(synced)));
  }
  return {};
}

// Does not take busy_, so it works during other operations. A running download then ends with the
// "released" error, while an install that has already copied the pointer carries on with its
// package.
void Updater::close() {
  std::lock_guard lock(mutex_);
  held_.reset();
}

}  // namespace app_update
