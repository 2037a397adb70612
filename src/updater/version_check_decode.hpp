// The service's version-check answer and the event it can raise. Pure.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::updater {

inline constexpr std::string_view kDefaultForceMessage =
    "This version is no longer supported. Please update to continue using Quillvox.";

struct VersionCheckResponse {
  std::string latest_version;
  std::string min_required_version;
  std::string download_url;
  std::string release_notes;
  bool force_update = false;
  std::string force_update_message;  // empty when absent
};

// Every member but `force_update_message` is required; a wrong type (null
// included, for the message too), a member given twice, or text that is not a
// JSON object is an error whose text names the member. Unknown members are skipped.
std::expected<VersionCheckResponse, std::string> decode_version_check(std::string_view body);

// The `force_update_required` payload (members in the web UI's order).
nlohmann::ordered_json force_update_required_json(const VersionCheckResponse& r);

// The version-check address below the REST base; the values are
// percent-encoded (a version text could otherwise add query members).
std::string version_check_url(std::string_view api_base, std::string_view current_version);

}  // namespace qv::updater
