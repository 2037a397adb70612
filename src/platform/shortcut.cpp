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
  std::string mods;
  auto add = [&mods](const char* name) {
    if (!mods.empty()) mods += '|';
    mods += name;
  };
  if (modifiers & kSuper) add("Super");
  if (modifiers & kControl) add("Control");
  if (modifiers & kAlt) add("Alt");
  if (modifiers & kShift) add("Shift");
  if (mods.empty()) mods = "None";
  return fmt::format("Shortcut {{ mods: {}, key: {}, id: {} }}", mods, code, id());
}

}  // namespace qv::platform
