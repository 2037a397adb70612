// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their
// precedence: numeric fields compare as numbers, a pre-release sorts before
// its release, pre-release identifiers compare left to right (numbers as
// numbers, below text), and build metadata is ignored. Pure.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // identifiers after '-', empty for a release
  std::string build;             // after '+', not part of precedence

  // A leading "v" is accepted ("v1.2.0"). None for anything that is not a
  // version: missing fields, leading zeros, empty identifiers, other characters.
  static std::optional<SemVer> parse(std::string_view text);
};

std::strong_ordering compare(const SemVer& a, const SemVer& b);
inline bool is_newer(const SemVer& candidate, const SemVer& running) { return compare(candidate, running) > 0; }

}  // namespace qv::updater
