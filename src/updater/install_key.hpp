// The key update archives are checked with. A key built into the program
// always wins. A program built without one takes the key its installer put
// into the per-user install folder, <install>/share/update-key.pub (the
// minisign public-key file), but only a key that nobody but the user can
// have put there: the file and the folders above it up to the install folder
// belong to the user, are not links and are writable by nobody else. An
// update replaces the tree, key included, only after the archive passed the
// check with the key in place.
//
// Threading: any thread. Failure: a key that is refused is left out (updates
// are then not installed) and the reason is returned for the log.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::updater {

inline constexpr const char* kInstallKeyFile = "share/update-key.pub";
inline constexpr std::uintmax_t kMaxKeyFileBytes = 4096;

// What lstat says about one path.
struct PathFacts {
  bool exists = false;
  bool link = false;
  bool directory = false;
  bool regular = false;
  uid_t owner = 0;
  mode_t mode = 0;  // permission bits
  std::uintmax_t size = 0;
};

// Why the key file (with its folder and the install folder) cannot be
// trusted for `user`; none when it can. Pure.
std::optional<std::string> key_file_refusal(const PathFacts& file, const PathFacts& share, const PathFacts& install,
                                            uid_t user);

// The key text: `built_in` when not empty, else the install folder's key
// file when it is trusted. Error: why no key was taken ("" built in and no
// key file is an error too).
std::expected<std::string, std::string> update_key(const std::string& built_in,
                                                   const std::filesystem::path& install_dir);

}  // namespace qv::updater
