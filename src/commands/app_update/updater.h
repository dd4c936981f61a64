#pragma once

// The program's own updater: it reads the signed update feed, downloads the package of this
// platform, checks its minisign signature against the build's public key, and replaces the
// program file with it (written beside it, synced, made executable, renamed over it).
//
// Feed (`<host>/updates/stable/latest.json`):
//   {"version":"2.3.0","notes":"…","pub_date":"…",
//    "platforms":{"linux-x86_64":{"url":"https://…","signature":"<base64 of the .minisig text>","size":N}}}
// The signature's trusted comment must name the offered version ("version:2.3.0"), so an older
// signed package cannot pass as a newer one.
//
// Failure texts carry the words the page maps to its messages ("signature", "json", "target",
// "connect" …).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct AppState;

namespace app_update {

// The package's largest size; a feed or a reply announcing more is refused before anything is read.
inline constexpr std::uint64_t kPackageSizeCap = 512ull * 1024 * 1024;
// The feed document's largest size.
inline constexpr std::uint64_t kFeedSizeCap = 1024 * 1024;

struct UpdaterSettings {
  std::string feed_url;     // https://host/updates/stable/latest.json
  std::string public_key;   // base64 of the minisign key file; blank: downloads are refused
  std::filesystem::path program_file;  // the program as it was started
  std::string current_version;
  std::string platform = "linux-x86_64";
  std::string user_agent;
  std::optional<std::filesystem::path> ca_file;
  std::uint64_t size_cap = kPackageSizeCap;
};

// An offered update, as the page's `check()` receives it.
struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  std::string raw_json;  // the whole feed document, compact
  std::string url;
  std::string signature;  // base64 of the .minisig text
  std::optional<std::uint64_t> size;

  // {"version","currentVersion","date","body","rawJson"}
  std::string reply_json() const;
};

// One download event, as JSON: {"event":"Started","data":{"contentLength":N}},
// {"event":"Progress","data":{"chunkLength":N}}, {"event":"Finished"}.
using DownloadListener = std::function<void(const std::string& event_json)>;

// -1, 0 or 1; nothing when either is not a semantic version ("1.2.3", "1.2.3-rc.1", "+build" ignored).
std::optional<int> compare_versions(std::string_view a, std::string_view b);

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  const UpdaterSettings& settings() const { return settings_; }

  // Nothing when the feed offers no newer version; the offer is held for the download.
  std::expected<std::optional<UpdateOffer>, std::string> check(std::chrono::milliseconds timeout);
  // Downloads the held offer's package and checks its signature; the verified bytes are held.
  std::expected<void, std::string> download(const DownloadListener& on_event, std::chrono::milliseconds timeout);
  // Only while the update phase is ready: replaces the program file with the verified package.
  std::expected<void, std::string> install(AppState& state);
  // Lets the held offer and package go.
  void close();

  // An installation is under way.
  bool installing() const { return installing_.load(); }

 private:
  struct Held;
  std::expected<void, std::string> replace_program_file(const std::string& bytes);

  UpdaterSettings settings_;
  std::mutex mutex_;
  std::shared_ptr<Held> held_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> installing_{false};
};

}  // namespace app_update
