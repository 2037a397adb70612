// Which entries of an update archive may be unpacked, decided before any of
// them touches the disk. The archive holds one top-level folder whose contents
// become the install folder; entry names are given relative to the archive. Pure.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qv::updater {

enum class EntryKind { File, Directory, Symlink, Hardlink, Other };

struct ArchiveEntry {
  std::string path;  // as stored in the archive
  EntryKind kind = EntryKind::File;
  std::string link_target;  // symlinks and hard links
};

// The entry's path below the top-level folder ("" for the folder itself).
// Errors name the entry: absolute paths, ".." components, a second top-level
// folder, devices and other special files, symlinks whose target is absolute
// or leaves the top-level folder, hard links to unsafe paths.
std::expected<std::string, std::string> safe_entry_path(const ArchiveEntry& entry, std::string& top_folder);

// Lexically normalised relative path ("a/./b/../c" → "a/c"); none when it
// would climb above its start.
std::optional<std::string> normalize_relative(std::string_view path);

}  // namespace qv::updater
