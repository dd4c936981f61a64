#pragma once

// minisign signatures (Ed25519 through OpenSSL): a public key file, a ".minisig" signature file,
// and the check of a file's bytes against both. The signature is either "Ed" (over the bytes) or
// "ED" (over their BLAKE2b-512 digest); its global signature covers the trusted comment, which the
// caller may then read for what the signer vouched for.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace common {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The key file's text: an "untrusted comment:" line, then the base64 key line.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view key_file_text);

struct MinisignSignature {
  bool prehashed = false;  // "ED"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The ".minisig" text: untrusted comment, signature line, trusted comment, global signature line.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view signature_file_text);

// Key id, signature and global signature must all hold; the error says which did not.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::string_view bytes);

// Strict base64 (standard alphabet, "=" padding only at the end); nothing for anything else.
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace common
