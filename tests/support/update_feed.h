#pragma once

// Signed update packages for tests: minisign key pairs (made by `minisign -G -W`), packages signed
// by `minisign -S` (prehashed, or the legacy form with -l) with a trusted comment, and the feed
// document that offers them. The test builds of the program and the driver trust the key pair in
// QUELLORIN_UPDATE_TEST_DIR; serve the feed on their fixed port.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

struct MinisignKeys {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  // The key file's text as base64, as the program's key setting holds it.
  std::string public_base64() const;
};

// A new key pair in `folder`.
MinisignKeys make_minisign_keys(const std::filesystem::path& folder);
// The key pair the test builds were made with.
MinisignKeys test_build_keys();

// The .minisig text of `file`, as base64 (the feed's "signature").
std::string sign_package(const MinisignKeys& keys, const std::filesystem::path& file, const std::string& trusted_comment,
                         bool legacy = false);

std::string base64_text(std::string_view bytes);

// {"version","notes","pub_date","platforms":{PLATFORM:{"url","signature","size"}}}; no size: none given.
std::string update_feed_json(const std::string& version, const std::string& url, const std::string& signature,
                             std::optional<std::uint64_t> size, const std::string& notes = "변경사항",
                             const std::string& platform = "linux-x86_64");

}  // namespace testing_support
