// minisign files and their check: strict base64, key and signature files, and a trusted comment
// changed after signing (the global signature).

#include "common/minisign.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_program.h"
#include "support/update_feed.h"

namespace {

namespace fs = std::filesystem;

TEST(Minisign, Base64IsStrict) {
  // Text must come in whole groups of four with padding only at the very end: "YQ" lacks its
  // padding, "Y===" has too much, "YQ==YWJj" goes on after it, "YW=j" has a letter behind it, and
  // the blank in "YW J" is not skipped.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", ""},          {"YQ==", "a"},       {"YWI=", "ab"}, {"YWJj", "abc"}, {"YQ", std::nullopt},
      {"Y===", std::nullopt}, {"YQ==YWJj", std::nullopt}, {"YW=j", std::nullopt}, {"YW J", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    auto decoded = common::base64_decode(text);
    if (expected) {
      ASSERT_TRUE(decoded) << text;
      EXPECT_EQ(*decoded, *expected) << text;
    } else {
      EXPECT_FALSE(decoded) << text;
    }
  }
}

TEST(Minisign, ASignedFileVerifiesAndAChangedTrustedCommentDoesNot) {
  fs::path folder = testing_support::make_temp_dir("quellorin-minisign");
  auto keys = testing_support::make_minisign_keys(folder);
  testing_support::write_file(folder / "file", "payload");
  // sign_package returns the signature file as base64, so one decoding is needed before the parser
  // can see its lines.
  std::string signature_text =
      *common::base64_decode(testing_support::sign_package(keys, folder / "file", "version:2.3.0 file:x"));
  auto key = common::parse_minisign_public_key(testing_support::read_file(keys.public_file));
  ASSERT_TRUE(key) << key.error();
  auto signature = common::parse_minisign_signature(signature_text);
  ASSERT_TRUE(signature) << signature.error();
  EXPECT_TRUE(signature->prehashed);
  EXPECT_EQ(signature->trusted_comment, "version:2.3.0 file:x");
  EXPECT_TRUE(common::verify_minisign(*key, *signature, "payload"));

  auto changed = *signature;
  // The payload and its own signature stay as they were, so the error must come from the global
  // signature, which also covers the trusted comment.
  changed.trusted_comment = "version:9.9.9 file:x";
  EXPECT_EQ(common::verify_minisign(*key, changed, "payload").error(),
            "the global signature does not match the trusted comment");
  // A key that is not complete base64 and a signature text that ends before its trusted comment
  // are both refused by the parsers.
  EXPECT_FALSE(common::parse_minisign_public_key("RWQ...\n"));
  EXPECT_FALSE(common::parse_minisign_signature("untrusted comment: x\nAAAA\n"));
  fs::remove_all(folder);
}

}  // namespace
