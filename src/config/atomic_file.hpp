// Crash-safe replacement of a small file. Not serialised: callers that may write
// the same path from several threads hold their own lock.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::config {

struct AtomicWriteOutcome {
  // Set when the permission bits could not be set (the data was still written).
  std::optional<std::string> permissions_error;
};

// Writes `bytes` to a new temporary file beside `path` (created with O_EXCL and
// O_NOFOLLOW, given `mode` before the first byte whatever the umask), flushes it
// to disk, renames it over `path` and flushes the folder. Readers see either the
// old or the new content, never a mix. On failure the temporary file is removed
// and the error is the system's text, e.g. "Permission denied (os error 13)".
std::expected<AtomicWriteOutcome, std::string> write_file_atomically(const std::filesystem::path& path,
                                                                     std::string_view bytes, mode_t mode);

// Creates a new file (never replacing one) holding `bytes` with `mode`.
std::expected<void, std::string> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                                                mode_t mode);

// Reads a whole file; the error is the system's text.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// "<strerror> (os error N)".
std::string os_error_text(int err);

}  // namespace qv::config
