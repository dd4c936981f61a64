/*
 * Parses minisign key and signature files into fixed-size arrays and checks a signature against a
 * key and the signed bytes. Both parsers split the text into lines, decode the base64 ones and
 * check marks and sizes before a field is copied. verify_minisign() takes the two parse results
 * and succeeds only when the key ids match and two Ed25519 signatures hold: one over the content
 * or its BLAKE2b-512 hash, the other over that signature joined with the trusted comment.
 */
#include "common/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace common {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The views point into `text`, which must outlive them. A final newline adds no empty line:
// "a\r\nb\n" gives "a" and "b", and empty text gives none.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Reads exactly N bytes without looking at the length, so the caller must have checked the size.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()), N, out.begin());
}

// `signature` must point to 64 bytes. A failed OpenSSL setup also returns false, so it can't pass
// for a valid signature.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so no digest is named and the whole message goes in with one
  // call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::string blake2b512(std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &length, EVP_blake2b512(), nullptr);
  return std::string(reinterpret_cast<const char*>(out), length);
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected(std::string("invalid base64 length"));
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      // Padding counts only in the last two places of the final group. After one '=' only another
      // may follow, so "QQ=A" is refused.
      if (c == '=' && last && j >= 2) {
        v[j] = 0;
        ++padding;
        continue;
      }
      if (padding > 0 || (v[j] = base64_value(c)) < 0) return std::unexpected(std::string("invalid base64 text"));
    }
    // Four 6-bit values make 24 bits, and each '=' drops one output byte: "QUI=" gives 16, 20, 8,
    // 0, so 0x414200, of which "AB" is kept.
    std::uint32_t group = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<char>(group >> 16));
    if (padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xff));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xff));
  }
  return out;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view key_file_text) {
  auto lines = lines_of(key_file_text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) {
    return std::unexpected(std::string("the minisign public key is not a key file"));
  }
  auto raw = base64_decode(lines[1]);
  // The 42 bytes are a 2-byte mark, an 8-byte key id and the 32-byte key, which fixes the offsets
  // below.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") {
    return std::unexpected(std::string("the minisign public key line is invalid"));
  }
  MinisignPublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view signature_file_text) {
  auto lines = lines_of(signature_file_text);
  // The fourth line is read below, so fewer are refused; further lines are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(std::string("the minisign signature is not a signature file"));
  }
  auto raw = base64_decode(lines[1]);
  // 2 bytes of mark, 8 of key id and 64 of signature make 74.
  if (!raw || raw->size() != 74 || (raw->substr(0, 2) != "Ed" && raw->substr(0, 2) != "ED")) {
    return std::unexpected(std::string("the minisign signature line is invalid"));
  }
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) {
    return std::unexpected(std::string("the minisign global signature line is invalid"));
  }
  MinisignSignature signature;
  signature.prehashed = raw->substr(0, 2) == "ED";
  copy_into(signature.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(signature.signature, std::string_view(*raw).substr(10, 64));
  // The prefix goes, its space included, because the global signature covers only the text after
  // it.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(signature.global_signature, *global);
  return signature;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::string_view bytes) {
  if (signature.key_id != key.key_id) {
    return std::unexpected(std::string("the signature was made by another minisign key"));
  }
  std::string digest;
  // The hash is kept outside the call below, which only views it.
  if (signature.prehashed) digest = blake2b512(bytes);
  if (!ed25519_verify(key.key, signature.signature.data(), signature.prehashed ? std::string_view(digest) : bytes)) {
    return std::unexpected(std::string("the signature does not match the file"));
  }
  std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  signed_comment += signature.trusted_comment;
  if (!ed25519_verify(key.key, signature.global_signature.data(), signed_comment)) {
    return std::unexpected(std::string("the global signature does not match the trusted comment"));
  }
  return {};
}

}  // namespace common
