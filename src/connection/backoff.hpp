// The connection manager's reconnect schedule, pure: 1, 2, 4, then 8 s for
// every further attempt (with the real base of 1 s); reset by a success.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qv::connection {

// The delay before attempt `attempt` (1-based; 0 is treated as 1).
std::chrono::milliseconds backoff_delay(std::uint32_t attempt, std::chrono::milliseconds base);

// The attempt counter after one more failure (saturating).
std::uint32_t next_attempt(std::uint32_t attempt);

// A duration as the log writes it: "2s", "1.5s", "500ms".
std::string duration_text(std::chrono::milliseconds d);

}  // namespace qv::connection
