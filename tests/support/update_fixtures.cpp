#include "support/update_fixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "updater/base64.hpp"

namespace qv::test {
namespace {

std::string b64(const std::vector<std::uint8_t>& v) { return updater::base64_encode(v.data(), v.size()); }

std::vector<std::uint8_t> ed25519_sign(const std::array<std::uint8_t, 32>& seed, const std::vector<std::uint8_t>& msg) {
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::vector<std::uint8_t> sig(64);
  std::size_t len = sig.size();
  if (!key || !ctx || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(ctx, sig.data(), &len, msg.data(), msg.size()) != 1)
    throw std::runtime_error("test signing failed");
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return sig;
}

std::vector<std::uint8_t> blake2b512(std::string_view data) {
  std::vector<std::uint8_t> out(64);
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_blake2b512(), nullptr);
  return out;
}

}  // namespace

TestSigner::TestSigner(std::uint8_t seed, std::array<std::uint8_t, 8> key_id) : key_id_(key_id) {
  seed_.fill(seed);
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed_.data(), seed_.size());
  std::size_t len = public_.size();
  if (!key || EVP_PKEY_get_raw_public_key(key, public_.data(), &len) != 1) throw std::runtime_error("test key");
  EVP_PKEY_free(key);
}

std::string TestSigner::key_file() const {
  std::vector<std::uint8_t> raw{'E', 'd'};
  raw.insert(raw.end(), key_id_.begin(), key_id_.end());
  raw.insert(raw.end(), public_.begin(), public_.end());
  return "untrusted comment: test update key\n" + b64(raw) + "\n";
}

std::string TestSigner::public_key_config() const {
  const std::string f = key_file();
  return updater::base64_encode(reinterpret_cast<const std::uint8_t*>(f.data()), f.size());
}

std::string TestSigner::signature_file(std::string_view file, std::string_view comment, Options o) const {
  std::vector<std::uint8_t> message = o.prehashed ? blake2b512(file) : std::vector<std::uint8_t>(file.begin(), file.end());
  const auto sig = ed25519_sign(seed_, message);
  std::vector<std::uint8_t> global_msg = sig;
  global_msg.insert(global_msg.end(), comment.begin(), comment.end());
  auto global = ed25519_sign(seed_, global_msg);
  if (o.tamper_global) global[10] ^= 0x01;

  const bool own_id = o.claimed_key_id == std::array<std::uint8_t, 8>{};
  std::vector<std::uint8_t> line{'E', static_cast<std::uint8_t>(o.prehashed ? 'D' : 'd')};
  const auto& id = own_id ? key_id_ : o.claimed_key_id;
  line.insert(line.end(), id.begin(), id.end());
  line.insert(line.end(), sig.begin(), sig.end());
  return "untrusted comment: signature from test key\n" + b64(line) + "\ntrusted comment: " + std::string(comment) +
         "\n" + b64(global) + "\n";
}

std::string TestSigner::signature(std::string_view file, std::string_view comment, Options o) const {
  const std::string f = signature_file(file, comment, o);
  return updater::base64_encode(reinterpret_cast<const std::uint8_t*>(f.data()), f.size());
}

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.path.c_str());
    archive_entry_set_perm(en, e.mode);
    using updater::EntryKind;
    if (e.kind == EntryKind::Directory) archive_entry_set_filetype(en, AE_IFDIR);
    if (e.kind == EntryKind::File) {
      archive_entry_set_filetype(en, AE_IFREG);
      archive_entry_set_size(en, static_cast<la_int64_t>(e.content.size()));
    }
    if (e.kind == EntryKind::Symlink) {
      archive_entry_set_filetype(en, AE_IFLNK);
      archive_entry_set_symlink(en, e.content.c_str());
    }
    if (e.kind == EntryKind::Hardlink) {
      archive_entry_set_filetype(en, AE_IFREG);
      archive_entry_set_hardlink(en, e.content.c_str());
    }
    if (e.kind == EntryKind::Other) archive_entry_set_filetype(en, AE_IFIFO);
    archive_write_header(a, en);
    if (e.kind == EntryKind::File && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(en);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

std::vector<TarEntry> program_tree(std::string_view version) {
  const std::string top = "quillvox-" + std::string(version);
  return {
      {top, updater::EntryKind::Directory, "", 0755},
      {top + "/bin", updater::EntryKind::Directory, "", 0755},
      {top + "/bin/quillvox", updater::EntryKind::File, "#!/bin/sh\necho " + std::string(version) + "\n", 0755},
      {top + "/share", updater::EntryKind::Directory, "", 0755},
      {top + "/share/VERSION", updater::EntryKind::File, std::string(version) + "\n", 0644},
  };
}

}  // namespace qv::test
