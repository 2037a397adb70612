#include "connection/backoff.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace qv::connection {
namespace {

// Doublings stop after the fourth attempt; the ceiling is 15 bases.
constexpr std::uint32_t kLastDoubling = 4;
constexpr std::int64_t kCeilingBases = 15;

}  // namespace

std::chrono::milliseconds backoff_delay(std::uint32_t attempt, std::chrono::milliseconds base) {
  const std::uint32_t n = std::clamp<std::uint32_t>(attempt, 1, kLastDoubling);
  return std::min(base * (std::int64_t{1} << (n - 1)), base * kCeilingBases);
}

std::uint32_t next_attempt(std::uint32_t attempt) {
  return attempt == std::numeric_limits<std::uint32_t>::max() ? attempt : attempt + 1;
}

std::string duration_text(std::chrono::milliseconds d) {
  const auto ms = d.count();
  if (ms < 1000) return fmt::format("{}ms", ms);
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  std::string s = fmt::format("{:.3f}", static_cast<double>(ms) / 1000.0);
  while (s.back() == '0') s.pop_back();
  return s + "s";
}

}  // namespace qv::connection
