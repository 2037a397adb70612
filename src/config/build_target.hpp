// The platform and architecture this program was built for, in the words the
// service's REST calls use (X-QV-Platform, X-QV-Arch). Every client that
// names them takes them from here, so the service sees one build whichever
// part of the program calls it.
#pragma once

#include <string_view>

namespace qv::config {

inline constexpr std::string_view kBuildPlatform = "linux";
#if defined(__aarch64__)
inline constexpr std::string_view kBuildArch = "aarch64";
#else
inline constexpr std::string_view kBuildArch = "x86_64";
#endif

}  // namespace qv::config
