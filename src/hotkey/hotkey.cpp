#include "hotkey/hotkey.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "config/text.hpp"
#include "core/log/log.hpp"
#include "platform/shell.hpp"

namespace qv::hotkey {
namespace {

constexpr std::string_view kTarget = "murmelin_lib";

std::optional<std::uint8_t> modifier_of(std::string_view p) {
  using namespace platform;
  // Off a Mac there is no Command key: the pages show "CommandOrControl" as Ctrl
  // and record the Ctrl key as it, so it must grab Ctrl. The Command words
  // name the Super key.
  if (p == "CommandOrControl" || p == "CmdOrCtrl") return kControl;
  if (p == "Command" || p == "Cmd" || p == "Meta") return kSuper;
  if (p == "Control" || p == "Ctrl") return kControl;
  if (p == "Alt" || p == "Option") return kAlt;
  if (p == "Shift") return kShift;
  return std::nullopt;
}

struct NamedKey {
  std::string_view part;
  std::string_view code;
};

constexpr std::array kNamedKeys{
    NamedKey{"Space", "Space"},         NamedKey{"Enter", "Enter"},
    NamedKey{"Return", "Enter"},        NamedKey{"Escape", "Escape"},
    NamedKey{"Esc", "Escape"},          NamedKey{"Tab", "Tab"},
    NamedKey{"Backspace", "Backspace"}, NamedKey{"Delete", "Delete"},
    NamedKey{"ForwardDelete", "Delete"}, NamedKey{"CapsLock", "CapsLock"},
    NamedKey{"PageUp", "PageUp"},       NamedKey{"PageDown", "PageDown"},
    NamedKey{"Home", "Home"},           NamedKey{"End", "End"},
    NamedKey{"Up", "ArrowUp"},          NamedKey{"ArrowUp", "ArrowUp"},
    NamedKey{"Down", "ArrowDown"},      NamedKey{"ArrowDown", "ArrowDown"},
    NamedKey{"Left", "ArrowLeft"},      NamedKey{"ArrowLeft", "ArrowLeft"},
    NamedKey{"Right", "ArrowRight"},    NamedKey{"ArrowRight", "ArrowRight"},
    NamedKey{"`", "Backquote"},         NamedKey{"~", "Backquote"},
    NamedKey{"BACKQUOTE", "Backquote"}, NamedKey{"-", "Minus"},
    NamedKey{"_", "Minus"},             NamedKey{"MINUS", "Minus"},
    NamedKey{"=", "Equal"},             NamedKey{"EQUAL", "Equal"},
    NamedKey{"[", "BracketLeft"},       NamedKey{"{", "BracketLeft"},
    NamedKey{"BRACKETLEFT", "BracketLeft"}, NamedKey{"]", "BracketRight"},
    NamedKey{"}", "BracketRight"},      NamedKey{"BRACKETRIGHT", "BracketRight"},
    NamedKey{"\\", "Backslash"},        NamedKey{"|", "Backslash"},
    NamedKey{"BACKSLASH", "Backslash"}, NamedKey{";", "Semicolon"},
    NamedKey{":", "Semicolon"},         NamedKey{"SEMICOLON", "Semicolon"},
    NamedKey{"'", "Quote"},             NamedKey{"\"", "Quote"},
    NamedKey{"QUOTE", "Quote"},         NamedKey{",", "Comma"},
    NamedKey{"<", "Comma"},             NamedKey{"COMMA", "Comma"},
    NamedKey{".", "Period"},            NamedKey{">", "Period"},
    NamedKey{"PERIOD", "Period"},       NamedKey{"/", "Slash"},
    NamedKey{"?", "Slash"},             NamedKey{"SLASH", "Slash"},
};

std::optional<std::string> key_of(std::string_view p) {
  for (const auto& k : kNamedKeys)
    if (k.part == p) return std::string(k.code);
  if (p.size() == 1) {
    char c = p[0];
    if (c >= 'a' && c <= 'z') return std::string("Key") + char(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return std::string("Key") + c;
    if (c >= '0' && c <= '9') return std::string("Digit") + c;
  }
  if (p.size() >= 2 && p.size() <= 3 && p[0] == 'F') {
    int n = 0;
    for (char c : p.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (p[1] != '0' && n >= 1 && n <= 24) return "F" + std::to_string(n);
    return std::nullopt;
  }
  for (std::string_view prefix : {"NUMPAD", "NUM"}) {
    if (p.size() == prefix.size() + 1 && p.starts_with(prefix)) {
      char d = p.back();
      if (d >= '0' && d <= '9') return std::string("Numpad") + d;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<platform::Shortcut> parse_hotkey(std::string_view text) {
  platform::Shortcut out;
  bool have_key = false;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    std::string_view raw = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    std::string_view part = config::trim(raw);
    if (auto m = modifier_of(part)) {
      out.modifiers |= *m;
    } else if (part == "Fn" || part == "FN" || part == "fn") {
      // Accepted and ignored: the function key cannot be part of a grab.
    } else if (auto k = key_of(part)) {
      out.code = std::move(*k);
      have_key = true;
    } else {
      QV_WARN(kTarget, "Unknown hotkey part: '{}' — hotkey string: '{}'", raw, text);
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!have_key) {
    QV_ERROR(kTarget, "Failed to parse any key code from hotkey string: '{}'", text);
    return std::nullopt;
  }
  return out;
}

std::expected<void, std::string> register_shortcut(platform::GlobalShortcuts& shortcuts, std::string_view text) {
  auto shortcut = parse_hotkey(text);
  if (!shortcut) return std::unexpected("Failed to parse hotkey: " + std::string(text));
  QV_INFO(kTarget, "Registering global shortcut: {}", shortcut->describe());
  if (auto r = shortcuts.register_shortcut(*shortcut); !r)
    return std::unexpected("Failed to register shortcut: " + r.error());
  QV_INFO(kTarget, "Global shortcut registered successfully");
  return {};
}

}  // namespace qv::hotkey
