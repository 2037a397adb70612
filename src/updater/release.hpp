// The update endpoint's answer and what the web UI is told about it. Pure.
//
// Release document (JSON object, 200 answer; 204 means no update):
//   version   text, required ("v" prefix allowed), a semantic version
//   notes     text or null, optional
//   pub_date  RFC 3339 text or null, optional
//   url + signature (texts), or platforms: {"linux-x86_64": {url, signature}}
// Any other member is skipped.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/build_target.hpp"
#include "updater/semver.hpp"
#include "updater/update_policy.hpp"

namespace qv::updater {

// The target key this build looks up in `platforms`, and the values of the
// endpoint's {{target}} and {{arch}} placeholders.
inline constexpr std::string_view kTarget = config::kBuildPlatform;
inline constexpr std::string_view kArch = config::kBuildArch;

struct Release {
  std::string version;  // as the document gives it
  SemVer semver;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // "date time offset", as UpdateInfo carries it
  std::string url;
  std::string signature;  // base64 of the signature file
};

// Errors read "invalid release document: <what>".
std::expected<Release, std::string> parse_release(std::string_view body);

// "2026-03-01T12:30:00Z" → "2026-03-01 12:30:00 +00:00"; none when the text
// is not RFC 3339, its fields out of range included (month 13, 30 February,
// hour 24, offset +99:99).
std::optional<std::string> format_pub_date(std::string_view rfc3339);

// The UpdateInfo object (members in the web UI's order).
nlohmann::ordered_json update_info_json(const Release& release, std::string_view current_version,
                                        const PolicyAndNotes& policy);

// The endpoint with {{target}}, {{arch}} and {{current_version}} filled in.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version);

}  // namespace qv::updater
