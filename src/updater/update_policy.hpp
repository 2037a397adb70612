// How a release wants to be installed, read from a front block at the start of
// its release notes:
//
//   ---
//   update_policy: silent
//   ---
//   The notes shown to the user.
//
// Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::updater {

enum class UpdatePolicy : std::uint8_t { Silent = 0, Soft = 1, Forced = 2 };

// "silent", "soft", "forced" (the web UI's names).
std::string_view policy_wire_name(UpdatePolicy policy);
// "Silent", "Soft", "Forced" (as log lines write it).
std::string_view policy_log_name(UpdatePolicy policy);

struct PolicyAndNotes {
  UpdatePolicy policy = UpdatePolicy::Soft;
  std::optional<std::string> notes;
  bool operator==(const PolicyAndNotes&) const = default;
};

// No notes: Soft and no notes. Notes without a complete front block come back
// unchanged (untrimmed) with Soft. With a block, the last recognised
// "update_policy:" line decides and the trimmed rest after the block is the
// notes (none when empty). Unknown values leave the policy as it was.
PolicyAndNotes parse_update_policy(const std::optional<std::string>& notes);

}  // namespace qv::updater
