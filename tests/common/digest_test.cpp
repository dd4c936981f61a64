/*
 * Compares hex digests of four hash kinds with known values, once through digest_hex in one call
 * and once through a Digest fed in pieces. Both must agree, so the way the input is cut has no
 * effect.
 */
#include "common/digest.h"

#include <gtest/gtest.h>

namespace {

using common::DigestKind;

TEST(Digest, KnownValuesWholeAndInPieces) {
  struct Case {
    DigestKind kind;
    const char* abc;
  } cases[] = {
      {DigestKind::Md5, "900150983cd24fb0d6963f7d28e17f72"},
      {DigestKind::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {DigestKind::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestKind::Sha512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::digest_hex(c.kind, "abc"), c.abc);
    common::Digest pieces(c.kind);
    pieces.update("a");
    // An empty piece in the middle must leave the running hash unchanged.
    pieces.update("");
    pieces.update("bc");
    EXPECT_EQ(pieces.hex(), c.abc);
  }
  EXPECT_EQ(common::digest_hex(DigestKind::Md5, ""), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
