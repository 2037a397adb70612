// Our signature format against Debian's minisign tool, both ways.
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/update_fixtures.hpp"
#include "updater/base64.hpp"
#include "updater/signature.hpp"

namespace qv::test {
namespace {

bool have_minisign() { return std::system("command -v minisign >/dev/null 2>&1") == 0; }

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1 </dev/null").c_str()); }

std::string b64(const std::string& s) {
  return updater::base64_encode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

TEST(MinisignInterop, SignaturesMadeByTheToolVerifyHere) {
  if (!have_minisign()) GTEST_SKIP() << "minisign is not installed";
  TempDir dir;
  const auto pub = dir / "key.pub", sec = dir / "key.sec", file = dir / "quillvox.tar.gz";
  write_file(file, make_tar_gz(program_tree("1.2.0")));
  ASSERT_EQ(run("minisign -G -W -p " + pub.string() + " -s " + sec.string()), 0);
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const auto sig_path = dir / (legacy ? "legacy.minisig" : "prehashed.minisig");
    ASSERT_EQ(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + sec.string() + " -m " + file.string() +
                  " -x " + sig_path.string() + " -t 'version:1.2.0'"),
              0);
    auto key = updater::parse_public_key(b64(read_file(pub)));
    auto sig = updater::parse_signature(b64(read_file(sig_path)));
    ASSERT_TRUE(key) << key.error();
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(updater::signed_version(sig->trusted_comment), "1.2.0");
    const std::string bytes = read_file(file);
    EXPECT_TRUE(updater::verify_signature(*key, *sig, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
    std::string tampered = bytes;
    tampered[tampered.size() / 2] ^= 1;
    EXPECT_FALSE(
        updater::verify_signature(*key, *sig, {reinterpret_cast<const std::uint8_t*>(tampered.data()), tampered.size()}));
  }
}

TEST(MinisignInterop, TheToolAcceptsTheTestSignersFiles) {
  if (!have_minisign()) GTEST_SKIP() << "minisign is not installed";
  TempDir dir;
  const TestSigner signer;
  const std::string archive = make_tar_gz(program_tree("1.2.0"));
  write_file(dir / "key.pub", signer.key_file());
  write_file(dir / "a.tar.gz", archive);
  write_file(dir / "a.minisig", signer.signature_file(archive, "version:1.2.0"));
  const std::string verify = "minisign -V -p " + (dir / "key.pub").string() + " -m " + (dir / "a.tar.gz").string() +
                             " -x " + (dir / "a.minisig").string();
  EXPECT_EQ(run(verify), 0);
  write_file(dir / "a.minisig", signer.signature_file(archive, "version:1.2.0", {.tamper_global = true}));
  EXPECT_NE(run(verify), 0);
}

}  // namespace
}  // namespace qv::test
