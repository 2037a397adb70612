// The tray's fixed model and the decoding of its embedded icon.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace qv::app {

// A click on the tray icon opens its menu here, so the title promises nothing more.
inline constexpr const char* kTrayTooltip = "Quillvox";

// "show", "settings", the disabled separator row, "quit", in that order.
std::vector<platform::TrayItem> tray_menu();

// Decodes a PNG into RGBA. Errors: "Failed to read tray icon PNG header" when
// the bytes are not a PNG, "Failed to decode tray icon PNG" when the image
// data is unusable.
std::expected<platform::Image, std::string> decode_tray_icon(std::span<const std::uint8_t> png);

}  // namespace qv::app
