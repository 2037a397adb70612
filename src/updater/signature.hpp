// Signatures of update archives in the minisign format: an Ed25519 key with an
// 8-byte key id, a signature over the BLAKE2b-512 hash of the file ("ED") or
// over the file itself ("Ed", legacy), and a global signature binding the
// trusted comment to it. The trusted comment must carry "version:<v>", which
// ties the archive to one release: a server cannot relabel an older signed
// archive as a newer version.
//
// Parsing is pure; verification runs OpenSSL over bytes the caller supplies.
// Every function is safe from any thread. Failures are texts meant for the
// user (the kSig* constants below).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::updater {

inline constexpr std::string_view kSigNotBase64 = "the update signature is not valid base64";
inline constexpr std::string_view kSigMalformed = "the update signature is malformed";
inline constexpr std::string_view kSigWrongKey = "the update was signed with a different key";
inline constexpr std::string_view kSigInvalid = "the update signature does not match the downloaded file";
inline constexpr std::string_view kSigCommentInvalid = "the update signature's trusted comment is not authentic";
inline constexpr std::string_view kSigNoVersion = "the update signature names no version";
inline constexpr std::string_view kKeyMissing = "no update signing key is configured";
inline constexpr std::string_view kKeyMalformed = "the configured update signing key is malformed";

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED": over BLAKE2b-512 of the file
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The key as configured: base64 of a key file ("untrusted comment: …" line,
// then the base64 key line), or the key file text itself.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);
// The release document's `signature`: base64 of a signature file.
std::expected<Signature, std::string> parse_signature(std::string_view base64_text);

// The value of the "version:" token of a trusted comment (tokens are separated
// by white space); none when absent or empty.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Feeds the file's bytes in order; `finish` checks key id, file signature and
// global signature. For legacy signatures the whole file is kept in memory.
class SignatureCheck {
 public:
  SignatureCheck(const PublicKey& key, const Signature& sig);
  ~SignatureCheck();
  SignatureCheck(const SignatureCheck&) = delete;
  SignatureCheck& operator=(const SignatureCheck&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  std::expected<void, std::string> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One-shot form of SignatureCheck.
std::expected<void, std::string> verify_signature(const PublicKey& key, const Signature& sig,
                                                  std::span<const std::uint8_t> file);

}  // namespace qv::updater
