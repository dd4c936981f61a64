/*
 * A digest owns one OpenSSL context: the constructor starts it for the chosen algorithm, update()
 * feeds it and hex() closes it into text.
 */
#include "common/digest.h"

#include <openssl/evp.h>

namespace common {

struct Digest::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

namespace {

const EVP_MD* algorithm(DigestKind kind) {
  switch (kind) {
    case DigestKind::Md5: return EVP_md5();
    case DigestKind::Sha1: return EVP_sha1();
    case DigestKind::Sha256: return EVP_sha256();
    case DigestKind::Sha512: return EVP_sha512();
  }
  return EVP_sha256();
}

}  // namespace

Digest::Digest(DigestKind kind) : impl_(std::make_unique<Impl>()) {
  EVP_DigestInit_ex(impl_->ctx, algorithm(kind), nullptr);
}
// Moving hands over the context and leaves the source without one, so update() and hex() must not
// be called on a moved-from digest.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::update(std::string_view bytes) { EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()); }

std::string Digest::hex() {
  // Room for the longest digest; `length` then tells the real size, 32 bytes for SHA-256, hence 64
  // characters.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(impl_->ctx, out, &length);
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: 0x3f becomes "3f".
    text.push_back(digits[out[i] >> 4]);
    text.push_back(digits[out[i] & 15]);
  }
  return text;
}

std::string digest_hex(DigestKind kind, std::string_view bytes) {
  Digest d(kind);
  d.update(bytes);
  return d.hex();
}

}  // namespace common
