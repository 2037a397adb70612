// A folder only this user can enter, and files written into it without
// following links: for what other processes of the user read by path (the
// tray icon). The folder is created with mode 0700 when missing; an existing
// one must be a real folder (not a link) owned by this user, or it is refused,
// since another user may have made it; the user's own folder that others may
// enter is made private (0700).
//
// Threading: any thread. Failure: every error is a text for the log.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace qv::platform::linux_backend {

// `dir` ready for use (its parents are created as needed, 0700 too).
std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir);

// Replaces `file` (in a private folder) with `bytes`, mode 0600; a link at
// that name is not followed.
std::expected<void, std::string> write_private_file(const std::filesystem::path& file,
                                                    std::span<const std::byte> bytes);

}  // namespace qv::platform::linux_backend
