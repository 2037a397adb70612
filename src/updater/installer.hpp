// Unpacking and putting a verified update archive in place. Blocking file
// work: run it on the blocking pool.
//
// Layout: the program lives in a per-user install folder (by default
// ~/.local/lib/quillvox) as <install>/bin/quillvox. An update is unpacked into
// a private staging folder beside the install folder (same file system), then
// swapped with it in one rename; the old tree is removed afterwards. Until the
// swap nothing in the install folder changes, so every failure before it
// leaves the installed program as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace qv::updater {

inline constexpr std::string_view kProgramRelative = "bin/quillvox";
// Unpacked bytes allowed in one update (guards against decompression bombs).
inline constexpr std::uint64_t kMaxUnpackedBytes = 2ull << 30;

// The per-user install folder below `home`.
std::filesystem::path default_install_dir(const std::filesystem::path& home);

// Success when the running program `self_exe` is <install_dir>/bin/quillvox;
// otherwise the text telling the user this copy cannot install updates (a
// program started from the build tree or a packaged install must not be
// overwritten).
std::expected<void, std::string> check_installed_copy(const std::filesystem::path& self_exe,
                                                      const std::filesystem::path& install_dir);

// Unpacks the .tar.gz at `archive` into `staging` (created, must not exist).
// Every entry is checked before it is written (archive_paths.hpp); libarchive
// additionally refuses ".." and writing through symlinks. Set-id bits and
// ownership are not restored. More than `budget` bytes of entry data is
// refused ("the update archive unpacks too large").
std::expected<void, std::string> extract_archive(const std::filesystem::path& archive,
                                                 const std::filesystem::path& staging,
                                                 std::uint64_t budget = kMaxUnpackedBytes);

// The unpacked tree holds the program as an executable regular file.
std::expected<void, std::string> check_program(const std::filesystem::path& staging);

// Exchanges `staging` and `install_dir` atomically (the old tree ends up at
// `staging`); when the install folder does not exist yet, moves it there.
std::expected<void, std::string> swap_into_place(const std::filesystem::path& staging,
                                                 const std::filesystem::path& install_dir);

}  // namespace qv::updater
