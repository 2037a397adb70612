// The platform's power-management assertions: an activity, begun with option
// bits and a reason, keeps the process from being throttled (and, with the
// idle-sleep bit, the machine from idle sleep) until it is ended.
//
// Thread-safety: implementations accept calls from any thread at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::platform {

// Option bits, as the activity API defines them.
inline constexpr std::uint64_t kActivityIdleSystemSleepDisabled = 0x00100000;
inline constexpr std::uint64_t kActivityUserInitiated = 0x00FFFFFF;
inline constexpr std::uint64_t kActivityLatencyCritical = 0xFF00000000;
inline constexpr std::uint64_t kActivityUserInitiatedAllowingIdleSystemSleep =
    kActivityUserInitiated & ~kActivityIdleSystemSleepDisabled;

class PowerAssertions {
 public:
  // Identifies one begun activity; owned by the caller until passed to end().
  using Token = std::uint64_t;

  virtual ~PowerAssertions() = default;

  // Begins an activity. None when the platform refuses it, or when `reason`
  // contains a NUL character.
  virtual std::optional<Token> begin(std::uint64_t options, std::string_view reason) = 0;
  // Ends the activity. Unknown tokens are ignored. Cannot fail.
  virtual void end(Token token) = 0;
};

}  // namespace qv::platform
