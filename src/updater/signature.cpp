#include "updater/signature.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "updater/base64.hpp"

namespace qv::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSigBytes = 2 + 8 + 64;

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  }
  return lines;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* sig,
                    std::span<const std::uint8_t> message) {
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
  if (!pkey) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
            EVP_DigestVerify(ctx, sig, 64, message.data(), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (text.empty()) return std::unexpected(std::string(kKeyMissing));
  std::string file(text);
  if (!text.starts_with(kUntrusted)) {
    auto decoded = base64_decode(text);
    if (!decoded) return std::unexpected(std::string(kKeyMalformed));
    file = std::string(as_text(*decoded));
  }
  const auto lines = lines_of(file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return std::unexpected(std::string(kKeyMalformed));
  auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != kKeyBytes || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected(std::string(kKeyMalformed));
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view base64_text) {
  auto file = base64_decode(base64_text);
  if (!file) return std::unexpected(std::string(kSigNotBase64));
  const auto lines = lines_of(as_text(*file));
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected(std::string(kSigMalformed));
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!sig || sig->size() != kSigBytes || !global || global->size() != 64)
    return std::unexpected(std::string(kSigMalformed));
  Signature out;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    out.prehashed = true;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    out.prehashed = false;
  } else {
    return std::unexpected(std::string(kSigMalformed));
  }
  std::copy_n(sig->begin() + 2, 8, out.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, out.signature.begin());
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy_n(global->begin(), 64, out.global_signature.begin());
  return out;
}

std::optional<std::string> signed_version(std::string_view comment) {
  constexpr std::string_view ws = " \t";
  constexpr std::string_view key = "version:";
  while (!comment.empty()) {
    const auto start = comment.find_first_not_of(ws);
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    const auto end = comment.find_first_of(ws);
    const std::string_view token = comment.substr(0, end);
    if (token.starts_with(key) && token.size() > key.size()) return std::string(token.substr(key.size()));
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end);
  }
  return std::nullopt;
}

struct SignatureCheck::Impl {
  PublicKey key;
  Signature sig;
  EVP_MD_CTX* hash = nullptr;        // prehashed: BLAKE2b-512 running over the file
  std::vector<std::uint8_t> whole;   // legacy: the file itself
};

SignatureCheck::SignatureCheck(const PublicKey& key, const Signature& sig) : impl_(std::make_unique<Impl>()) {
  impl_->key = key;
  impl_->sig = sig;
  if (sig.prehashed) {
    impl_->hash = EVP_MD_CTX_new();
    if (impl_->hash && EVP_DigestInit_ex(impl_->hash, EVP_blake2b512(), nullptr) != 1) {
      EVP_MD_CTX_free(impl_->hash);
      impl_->hash = nullptr;
    }
  }
}

SignatureCheck::~SignatureCheck() { EVP_MD_CTX_free(impl_->hash); }

void SignatureCheck::update(std::span<const std::uint8_t> bytes) {
  if (impl_->sig.prehashed) {
    if (impl_->hash) EVP_DigestUpdate(impl_->hash, bytes.data(), bytes.size());
  } else {
    impl_->whole.insert(impl_->whole.end(), bytes.begin(), bytes.end());
  }
}

std::expected<void, std::string> SignatureCheck::finish() {
  const auto& s = impl_->sig;
  if (s.key_id != impl_->key.key_id) return std::unexpected(std::string(kSigWrongKey));
  std::vector<std::uint8_t> message;
  if (s.prehashed) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!impl_->hash || EVP_DigestFinal_ex(impl_->hash, digest, &len) != 1 || len != 64)
      return std::unexpected(std::string(kSigInvalid));
    message.assign(digest, digest + len);
  } else {
    message = std::move(impl_->whole);
  }
  if (!ed25519_verify(impl_->key.key, s.signature.data(), message)) return std::unexpected(std::string(kSigInvalid));

  std::vector<std::uint8_t> global(s.signature.begin(), s.signature.end());
  global.insert(global.end(), s.trusted_comment.begin(), s.trusted_comment.end());
  if (!ed25519_verify(impl_->key.key, s.global_signature.data(), global))
    return std::unexpected(std::string(kSigCommentInvalid));
  return {};
}

std::expected<void, std::string> verify_signature(const PublicKey& key, const Signature& sig,
                                                  std::span<const std::uint8_t> file) {
  SignatureCheck check(key, sig);
  check.update(file);
  return check.finish();
}

}  // namespace qv::updater
