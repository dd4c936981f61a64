#pragma once

// Running message digests (OpenSSL EVP behind them), fed piece by piece, and their hex text.

#include <memory>
#include <string>
#include <string_view>

namespace common {

enum class DigestKind { Md5, Sha1, Sha256, Sha512 };

class Digest {
 public:
  explicit Digest(DigestKind kind);
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;
  ~Digest();

  void update(std::string_view bytes);
  // The digest of everything fed so far, as lower-case hexadecimal; the digest is finished then.
  std::string hex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The lower-case hexadecimal digest of one text.
std::string digest_hex(DigestKind kind, std::string_view bytes);

}  // namespace common
