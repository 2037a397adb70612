// Certificates for wss tests, made at test time with the openssl command-line
// tool in a given folder: a test authority, a server certificate it signed for
// localhost and 127.0.0.1, one it signed for another host name, and a
// self-signed one no authority vouches for.
#pragma once

#include <filesystem>
#include <optional>

namespace qv::test {

struct TestPki {
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert, server_key;          // localhost, 127.0.0.1
  std::filesystem::path wrong_host_cert, wrong_host_key;  // wrong.example.invalid
  std::filesystem::path untrusted_cert, untrusted_key;    // self-signed, localhost
};

// Absent when the openssl tool failed (the reason went to stderr).
std::optional<TestPki> make_test_pki(const std::filesystem::path& dir);

}  // namespace qv::test
