// Accelerator texts ("CommandOrControl+Shift+Space") to shortcuts, and their
// registration with the shell's global-shortcut facility.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shortcut.hpp"

namespace qv::platform {
class GlobalShortcuts;
}

namespace qv::hotkey {

// Pure apart from its warning and error log lines; any thread.
std::optional<platform::Shortcut> parse_hotkey(std::string_view text);

// Parses and registers; the presses go to the shortcut handler installed with
// the shell. Errors: "Failed to parse hotkey: {}", "Failed to register shortcut: {}".
std::expected<void, std::string> register_shortcut(platform::GlobalShortcuts& shortcuts, std::string_view text);

}  // namespace qv::hotkey
