#include "support/test_certs.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

#include <fmt/format.h>

namespace qv::test {
namespace {

bool run(const std::string& command) {
  int rc = std::system((command + " 2>/dev/null >/dev/null").c_str());
  if (rc != 0) std::fprintf(stderr, "test certificate step failed (%d): %s\n", rc, command.c_str());
  return rc == 0;
}

std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

constexpr const char* kKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

bool signed_leaf(const std::filesystem::path& dir, const std::string& name, const std::string& san,
                 const TestPki& pki, std::filesystem::path& cert, std::filesystem::path& key) {
  cert = dir / (name + ".pem");
  key = dir / (name + ".key");
  auto csr = dir / (name + ".csr");
  auto ext = dir / (name + ".ext");
  std::ofstream(ext) << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  return run(fmt::format("openssl req {} -keyout {} -out {} -subj /CN={}", kKey, q(key), q(csr), name)) &&
         run(fmt::format("openssl x509 -req -in {} -CA {} -CAkey {} -CAcreateserial -out {} -days 2 -extfile {}",
                         q(csr), q(pki.ca_cert), q(dir / "ca.key"), q(cert), q(ext)));
}

}  // namespace

std::optional<TestPki> make_test_pki(const std::filesystem::path& dir) {
  TestPki pki;
  pki.ca_cert = dir / "ca.pem";
  if (!run(fmt::format("openssl req -x509 {} -keyout {} -out {} -days 2 -subj '/CN=Quillvox Test CA' "
                       "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign",
                       kKey, q(dir / "ca.key"), q(pki.ca_cert))))
    return std::nullopt;
  if (!signed_leaf(dir, "localhost", "DNS:localhost,IP:127.0.0.1", pki, pki.server_cert, pki.server_key))
    return std::nullopt;
  if (!signed_leaf(dir, "wrong.example.invalid", "DNS:wrong.example.invalid", pki, pki.wrong_host_cert,
                   pki.wrong_host_key))
    return std::nullopt;
  pki.untrusted_cert = dir / "untrusted.pem";
  pki.untrusted_key = dir / "untrusted.key";
  if (!run(fmt::format("openssl req -x509 {} -keyout {} -out {} -days 2 -subj /CN=localhost "
                       "-addext subjectAltName=DNS:localhost,IP:127.0.0.1",
                       kKey, q(pki.untrusted_key), q(pki.untrusted_cert))))
    return std::nullopt;
  return pki;
}

}  // namespace qv::test
