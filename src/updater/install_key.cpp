#include "updater/install_key.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <fstream>
#include <iterator>

namespace qv::updater {
namespace {

namespace fs = std::filesystem;

PathFacts facts_of(const fs::path& p) {
  struct stat st {};
  PathFacts f;
  if (::lstat(p.c_str(), &st) != 0) return f;
  f.exists = true;
  f.link = S_ISLNK(st.st_mode);
  f.directory = S_ISDIR(st.st_mode);
  f.regular = S_ISREG(st.st_mode);
  f.owner = st.st_uid;
  f.mode = st.st_mode & 07777;
  f.size = static_cast<std::uintmax_t>(st.st_size);
  return f;
}

// One path's refusal: it must be the user's own, of the right kind, and
// writable by nobody else.
std::optional<std::string> refusal(const PathFacts& f, const char* what, bool want_directory, uid_t user) {
  if (!f.exists) return fmt::format("{} is missing", what);
  if (f.link) return fmt::format("{} is a symbolic link", what);
  if (want_directory ? !f.directory : !f.regular) return fmt::format("{} is not a {}", what, want_directory ? "folder" : "file");
  if (f.owner != user) return fmt::format("{} belongs to another user", what);
  if (f.mode & (S_IWGRP | S_IWOTH)) return fmt::format("{} is writable by other users", what);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> key_file_refusal(const PathFacts& file, const PathFacts& share, const PathFacts& install,
                                            uid_t user) {
  if (auto r = refusal(install, "the install folder", true, user)) return r;
  if (auto r = refusal(share, "the key's folder", true, user)) return r;
  if (auto r = refusal(file, "the key file", false, user)) return r;
  if (file.size > kMaxKeyFileBytes) return std::string("the key file is too large");
  return std::nullopt;
}

std::expected<std::string, std::string> update_key(const std::string& built_in, const fs::path& install_dir) {
  if (!built_in.empty()) return built_in;
  const fs::path file = install_dir / kInstallKeyFile;
  if (auto why = key_file_refusal(facts_of(file), facts_of(file.parent_path()), facts_of(install_dir), ::getuid()))
    return std::unexpected(fmt::format("no update key: none built in, and {} ({})", file.string(), *why));
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (!in.good() && !in.eof()) return std::unexpected(fmt::format("no update key: cannot read {}", file.string()));
  return text;
}

}  // namespace qv::updater
