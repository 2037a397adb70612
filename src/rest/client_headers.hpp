// The headers by which the service recognises this client on every REST call.
// Platform and architecture are those of the build (config/build_target.hpp).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::rest {

inline constexpr std::string_view kClientKind = "desktop";

// "X-QV-Client", "X-QV-Version" (the application's version), "X-QV-Platform",
// "X-QV-Arch", in that order.
std::vector<std::pair<std::string, std::string>> client_identity_headers();

}  // namespace qv::rest
