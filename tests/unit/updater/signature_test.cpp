#include <gtest/gtest.h>

#include "support/update_fixtures.hpp"
#include "updater/base64.hpp"
#include "updater/signature.hpp"

namespace qv::updater {
namespace {

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::expected<void, std::string> check(const test::TestSigner& key_owner, const std::string& file,
                                       const std::string& sig_b64) {
  auto key = parse_public_key(key_owner.public_key_config());
  if (!key) return std::unexpected(key.error());
  auto sig = parse_signature(sig_b64);
  if (!sig) return std::unexpected(sig.error());
  return verify_signature(*key, *sig, bytes(file));
}

TEST(Signature, VerifiesGoodFilesAndRefusesEveryFault) {
  const test::TestSigner signer;
  const test::TestSigner other(9, {9, 9, 9, 9, 9, 9, 9, 9});
  const test::TestSigner same_id_other_key(11);
  const std::string file = "archive bytes \x01\x02";
  std::string tampered = file;
  tampered[3] ^= 0x20;
  struct Case {
    const char* name;
    std::string file;
    std::string sig;
    std::optional<std::string_view> error;
  };
  const std::vector<Case> cases = {
      {"prehashed", file, signer.signature(file, "version:1.2.0"), std::nullopt},
      {"legacy", file, signer.signature(file, "version:1.2.0", {.prehashed = false}), std::nullopt},
      {"tampered byte", tampered, signer.signature(file, "version:1.2.0"), kSigInvalid},
      {"tampered byte, legacy", tampered, signer.signature(file, "version:1.2.0", {.prehashed = false}), kSigInvalid},
      {"other key id", file, other.signature(file, "version:1.2.0"), kSigWrongKey},
      {"claims our id, other key", file, same_id_other_key.signature(file, "version:1.2.0"), kSigInvalid},
      {"bad global signature", file, signer.signature(file, "version:1.2.0", {.tamper_global = true}),
       kSigCommentInvalid},
      {"not base64", file, "not*base64!", kSigNotBase64},
      {"base64 of garbage", file, "Z2FyYmFnZQ==", kSigMalformed},
      {"empty", file, "", kSigMalformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = check(signer, c.file, c.sig);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      EXPECT_TRUE(r) << r.error();
    }
  }
}

TEST(Signature, ACommentSwappedIntoAGoodSignatureIsRefused) {
  // The trusted comment carries the version: replacing it must break the global signature.
  const test::TestSigner signer;
  const std::string file = "payload";
  auto sig_text = signer.signature_file(file, "version:1.0.1");
  const auto at = sig_text.find("version:1.0.1");
  sig_text.replace(at, 13, "version:9.0.0");
  const auto encoded = base64_encode(reinterpret_cast<const std::uint8_t*>(sig_text.data()), sig_text.size());
  auto r = check(signer, file, encoded);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kSigCommentInvalid);
}

TEST(Signature, PublicKeyForms) {
  const test::TestSigner signer;
  auto from_config = parse_public_key(signer.public_key_config());
  auto from_file = parse_public_key(signer.key_file());
  ASSERT_TRUE(from_config && from_file);
  EXPECT_EQ(from_config->key, from_file->key);
  EXPECT_EQ(parse_public_key("").error(), kKeyMissing);
  EXPECT_EQ(parse_public_key("!!").error(), kKeyMalformed);
  EXPECT_EQ(parse_public_key("untrusted comment: x\nAAAA\n").error(), kKeyMalformed);
}

TEST(Signature, SignedVersionToken) {
  EXPECT_EQ(signed_version("version:1.2.0"), "1.2.0");
  EXPECT_EQ(signed_version("timestamp:1700000000\tfile:a.tar.gz version:1.2.0 hashed"), "1.2.0");
  EXPECT_FALSE(signed_version("timestamp:1700000000 file:a.tar.gz"));
  EXPECT_FALSE(signed_version("version: 1.2.0"));
  EXPECT_FALSE(signed_version("myversion:1.2.0"));
}

TEST(Base64, StrictDecoding) {
  EXPECT_EQ(base64_decode("TWFu"), (std::vector<std::uint8_t>{'M', 'a', 'n'}));
  EXPECT_EQ(base64_decode("TWE="), (std::vector<std::uint8_t>{'M', 'a'}));
  EXPECT_EQ(base64_decode("TQ=="), (std::vector<std::uint8_t>{'M'}));
  // The last three: padding bits that are not zero ("TR==" would read as "TQ==").
  for (const char* bad : {"TWF", "TW=u", "T===", "TWFu\n", " TWFu", "TW-u", "=TWF", "TR==", "TWF=", "TWFuTf=="}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(base64_decode(bad));
  }
}

}  // namespace
}  // namespace qv::updater
