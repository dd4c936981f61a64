/*
 * Prepares signed updates for tests: it runs the minisign program to make a key pair or sign a
 * file, encodes key and signature text as base64, and writes the feed's JSON. A key pair is held
 * as two paths only, so both key files must stay on disk for as long as the pair is used.
 * sign_package comes before update_feed_json, which takes the signature text it returns.
 */
#include "support/update_feed.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "support/run_program.h"

namespace testing_support {

std::string MinisignKeys::public_base64() const { return base64_text(read_file(public_file)); }

MinisignKeys make_minisign_keys(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  MinisignKeys keys{folder / "minisign.pub", folder / "minisign.key"};
  // -W leaves the secret key without a password, so neither this run nor a later signing stops to
  // ask for one; -f replaces a pair already in the folder.
  auto run = run_program({"/usr/bin/minisign", "-G", "-W", "-f", "-p", keys.public_file.string(), "-s",
                          keys.secret_file.string()});
  if (run.exit_code != 0) throw std::runtime_error("minisign -G failed: " + run.err);
  return keys;
}

MinisignKeys test_build_keys() {
  std::filesystem::path folder = QUELLORIN_UPDATE_TEST_DIR;
  return {folder / "minisign.pub", folder / "minisign.key"};
}

std::string sign_package(const MinisignKeys& keys, const std::filesystem::path& file, const std::string& trusted_comment,
                         bool legacy) {
  // The signature file lands beside the package, "a.zip" giving "a.zip.minisig", and stays there
  // after its text is returned.
  std::filesystem::path signature = file.string() + ".minisig";
  std::vector<std::string> argv{"/usr/bin/minisign", "-S", "-s", keys.secret_file.string(), "-m", file.string(),
                                "-x", signature.string(), "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  auto run = run_program(argv);
  if (run.exit_code != 0) throw std::runtime_error("minisign -S failed: " + run.err);
  return base64_text(read_file(signature));
}

std::string base64_text(std::string_view bytes) {
  // Four characters for each group of three bytes begun: 4 bytes give 4 * (6 / 3) = 8. The closing
  // NUL that EVP_EncodeBlock adds falls on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string update_feed_json(const std::string& version, const std::string& url, const std::string& signature,
                             std::optional<std::uint64_t> size, const std::string& notes, const std::string& platform) {
  nlohmann::json entry{{"url", url}, {"signature", signature}};
  // Without a size the key is absent from the entry, not null.
  if (size) entry["size"] = *size;
  nlohmann::json feed{{"version", version}, {"notes", notes}, {"pub_date", "2026-12-01T00:00:00Z"},
                      {"platforms", {{platform, entry}}}};
  return feed.dump();
}

}  // namespace testing_support
