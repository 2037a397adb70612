// The JSON names of the settings enumerations and the lenient readers of the
// trigger values. Pure and thread-safe.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "config/settings.hpp"

namespace qv::config {

// Names in value order (first = 0) and the type name used in decode errors.
template <class E>
struct EnumInfo;

template <>
struct EnumInfo<KeyboardTriggerMode> {
  static constexpr std::string_view type = "KeyboardTriggerMode";
  static constexpr std::array<std::string_view, 2> names{"disabled", "hotkey"};
};
template <>
struct EnumInfo<MouseTrigger> {
  static constexpr std::string_view type = "MouseTrigger";
  static constexpr std::array<std::string_view, 4> names{"disabled", "middle_button_press", "side_button_1_press",
                                                         "side_button_2_press"};
};
template <>
struct EnumInfo<TouchpadTrigger> {
  static constexpr std::string_view type = "TouchpadTrigger";
  static constexpr std::array<std::string_view, 4> names{"disabled", "two_finger_press", "three_finger_press",
                                                         "four_finger_press"};
};
template <>
struct EnumInfo<InjectionMethod> {
  static constexpr std::string_view type = "InjectionMethod";
  static constexpr std::array<std::string_view, 4> names{"Accessibility", "Clipboard", "KeyboardSimulation", "Auto"};
};
template <>
struct EnumInfo<VoiceInputAnimationMode> {
  static constexpr std::string_view type = "VoiceInputAnimationMode";
  static constexpr std::array<std::string_view, 3> names{"multi_line", "single_line", "status_only"};
};
template <>
struct EnumInfo<VoiceMode> {
  static constexpr std::string_view type = "VoiceMode";
  static constexpr std::array<std::string_view, 2> names{"Normal", "Whisper"};
};
template <>
struct EnumInfo<WhisperStrategy> {
  static constexpr std::string_view type = "WhisperStrategy";
  static constexpr std::array<std::string_view, 5> names{"None", "V1Basic", "V2Spectral", "V3MultiBand",
                                                         "V4SpectralDomain"};
};

template <class E>
constexpr std::string_view enum_name(E value) {
  return EnumInfo<E>::names[static_cast<std::size_t>(value)];
}

template <class E>
constexpr std::span<const std::string_view> enum_names() {
  return EnumInfo<E>::names;
}

// Exact, case-sensitive lookup of a JSON name.
template <class E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
  const auto& names = EnumInfo<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The forgiving readers of `voice_input_trigger.mouse` / `.touchpad` texts:
// trimmed, ASCII lower-cased, aliases and legacy names mapped, anything else Disabled.
MouseTrigger mouse_trigger_from_text(std::string_view text);
TouchpadTrigger touchpad_trigger_from_text(std::string_view text);

// The lenient text reading of the display mode (trim, ASCII lower case, hyphen
// and joined spellings, "true"/"false"); none when the text is not recognised.
std::optional<VoiceInputAnimationMode> animation_mode_from_text(std::string_view text);

}  // namespace qv::config
