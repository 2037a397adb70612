// Signed update archives made at test time: an Ed25519 key from a fixed seed
// written in the minisign key format, minisign-style signature files (with
// faults on request), and .tar.gz archives built with libarchive.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "updater/archive_paths.hpp"

namespace qv::test {

class TestSigner {
 public:
  // The same seed always gives the same key.
  explicit TestSigner(std::uint8_t seed = 7, std::array<std::uint8_t, 8> key_id = {1, 2, 3, 4, 5, 6, 7, 8});

  // The key file text and the form the application's configuration carries
  // (base64 of the key file).
  std::string key_file() const;
  std::string public_key_config() const;

  struct Options {
    bool prehashed = true;
    bool tamper_global = false;  // flips a bit of the global signature
    std::array<std::uint8_t, 8> claimed_key_id{};  // all zero: the signer's own
  };
  // The signature file text over `file`.
  std::string signature_file(std::string_view file, std::string_view trusted_comment, Options o) const;
  std::string signature_file(std::string_view file, std::string_view trusted_comment) const {
    return signature_file(file, trusted_comment, Options{});
  }
  // The release document's form: base64 of the signature file.
  std::string signature(std::string_view file, std::string_view trusted_comment, Options o) const;
  std::string signature(std::string_view file, std::string_view trusted_comment) const {
    return signature(file, trusted_comment, Options{});
  }

 private:
  std::array<std::uint8_t, 32> seed_{};
  std::array<std::uint8_t, 32> public_{};
  std::array<std::uint8_t, 8> key_id_;
};

struct TarEntry {
  std::string path;
  updater::EntryKind kind = updater::EntryKind::File;
  std::string content;  // files; the target for links
  unsigned mode = 0644;
};

std::string make_tar_gz(const std::vector<TarEntry>& entries);

// An installable tree: quillvox-<version>/bin/quillvox (a shell script that
// prints the version) and quillvox-<version>/share/VERSION.
std::vector<TarEntry> program_tree(std::string_view version);

}  // namespace qv::test
