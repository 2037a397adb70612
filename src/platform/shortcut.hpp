// A global keyboard shortcut: a set of modifiers and exactly one key, the key
// named by its W3C KeyboardEvent `code` ("KeyA", "Digit1", "Space", ...).
// Plain value type; two shortcuts are equal when modifiers and key are equal.
#pragma once

#include <cstdint>
#include <string>

namespace qv::platform {

enum Modifier : std::uint8_t {
  kSuper = 1 << 0,    // the Command key
  kControl = 1 << 1,
  kAlt = 1 << 2,      // the Option key
  kShift = 1 << 3,
};

struct Shortcut {
  std::uint8_t modifiers = 0;  // bit set of Modifier
  std::string code;            // W3C code name, never empty in a parsed shortcut

  bool operator==(const Shortcut&) const = default;
  // A stable number derived from modifiers and key.
  std::uint32_t id() const;
  // "Super+Shift+Space (id 1234)", for log lines and error texts.
  std::string describe() const;
};

enum class ShortcutState { Pressed, Released };

}  // namespace qv::platform
