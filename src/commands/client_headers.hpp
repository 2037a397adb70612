// The headers by which the service recognises this client on every REST call.
// Platform and architecture are the values the service expects from the
// desktop client; they are kept in this one place.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::commands {

inline constexpr std::string_view kClientKind = "desktop";
inline constexpr std::string_view kClientPlatform = "macos";
inline constexpr std::string_view kClientArch = "aarch64";

// "X-QV-Client", "X-QV-Version" (the application's version), "X-QV-Platform",
// "X-QV-Arch", in that order.
std::vector<std::pair<std::string, std::string>> client_identity_headers();

}  // namespace qv::commands
