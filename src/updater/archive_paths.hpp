// Which entries of an update archive may be unpacked, decided before any of
// them touches the disk. The archive holds one top-level folder whose contents
// become the install folder; entry names are given relative to the archive. Pure.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qv::updater {

enum class EntryKind { File, Directory, Symlink, Hardlink, Other };

struct ArchiveEntry {
  std::string path;  // as stored in the archive
  EntryKind kind = EntryKind::File;
  std::string link_target;  // symlinks and hard links
};

// Checks the entries of one archive in their order. A link's target is
// followed as the kernel will follow it once everything is unpacked: through
// the links accepted before it, and again through every later link that lies
// on its way. Not thread-safe; one per archive.
class ArchiveChecker {
 public:
  // The entry's path below the top-level folder ("" for the folder itself).
  // Errors name the entry: absolute paths, ".." components, a second top-level
  // folder, devices and other special files, symlinks whose target is absolute,
  // leaves the top-level folder or loops, a symlink that would make an earlier
  // one leave it, hard links to unsafe paths or to or through a symlink, and
  // entries below or in place of a symlink.
  std::expected<std::string, std::string> check(const ArchiveEntry& entry);
  // The archive's top-level folder, taken from the first named entry ("" before).
  const std::string& top_folder() const { return top_; }

 private:
  enum class Walk { Inside, Outside, Loop };
  struct Link {
    std::string target;
    std::string archive_path;
  };
  std::optional<std::string> check_symlink(const std::string& inner, const ArchiveEntry& e);
  std::optional<std::string> check_hardlink(const ArchiveEntry& e) const;
  struct Place;
  Walk follow(const std::string& inner, std::set<std::string>& passed) const;
  Walk walk(Place& at, std::string_view path, int& follows, std::set<std::string>& passed) const;
  bool lies_below_link(std::string_view inner) const;

  std::string top_;
  std::map<std::string, Link, std::less<>> links_;  // by path below the top folder
  // Paths below the top folder → the links whose way passes them.
  std::map<std::string, std::set<std::string>, std::less<>> passed_by_;
};

// Lexically normalised relative path ("a/./b/../c" → "a/c"); none when it
// would climb above its start.
std::optional<std::string> normalize_relative(std::string_view path);

}  // namespace qv::updater
