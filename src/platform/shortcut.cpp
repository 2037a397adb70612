#include "platform/shortcut.hpp"

#include <fmt/format.h>

namespace qv::platform {

std::uint32_t Shortcut::id() const {
  // FNV-1a over the modifier byte and the key name.
  std::uint32_t h = 2166136261u;
  auto mix = [&h](unsigned char c) { h = (h ^ c) * 16777619u; };
  mix(modifiers);
  for (char c : code) mix(static_cast<unsigned char>(c));
  return h;
}

std::string Shortcut::describe() const {
  std::string out;
  if (modifiers & kSuper) out += "Super+";
  if (modifiers & kControl) out += "Control+";
  if (modifiers & kAlt) out += "Alt+";
  if (modifiers & kShift) out += "Shift+";
  return fmt::format("{}{} (id {})", out, code, id());
}

}  // namespace qv::platform
