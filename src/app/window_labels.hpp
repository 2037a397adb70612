#pragma once

#include <string_view>

namespace qv::app {
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kOverlayWindow = "overlay";
}  // namespace qv::app
