// Removal of the log files that earlier versions of the product left in the log
// folder ("murmelin*.log" and "murmelin*.log.gz" directly inside it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::log {

struct LegacyCleanup {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// A legacy name: valid UTF-8, begins with "murmelin", ends with ".log" or ".log.gz".
bool is_legacy_log_name(std::string_view name);

// Lists `dir` once and deletes every legacy entry, counting only successful
// deletions (size from lstat: a symbolic link is removed, its target stays).
// Entries that cannot be read or deleted, and a missing folder, are skipped.
LegacyCleanup remove_legacy_logs(const std::filesystem::path& dir);

// The standard-error report, none when nothing was deleted.
std::optional<std::string> legacy_cleanup_message(const LegacyCleanup& result);

}  // namespace qv::log
