#include "config/settings_enums.hpp"

#include <initializer_list>
#include <string>

#include "config/text.hpp"
#include "core/log/log.hpp"

namespace qv::config {
namespace {

bool one_of(const std::string& s, std::initializer_list<std::string_view> options) {
  for (auto o : options) {
    if (s == o) return true;
  }
  return false;
}

constexpr std::string_view kTarget = "murmelin_lib::settings";

// An unknown value is read as "disabled"; say so, or the trigger just seems broken.
void warn_unknown(std::string_view which, const std::string& s) {
  if (s.empty() || s == "disabled") return;
  QV_WARN(kTarget, "Unknown {} trigger '{}' in settings — the {} trigger is off", which, s, which);
}

}  // namespace

MouseTrigger mouse_trigger_from_text(std::string_view text) {
  const std::string s = ascii_lower(trim(text));
  if (one_of(s, {"middle_button_press", "middle-button-press", "middle_click", "middle-click", "middleclick",
                 "middle_double_click", "middle-double-click"}))
    return MouseTrigger::MiddleButtonPress;
  if (one_of(s, {"side_button_1_press", "side-button-1-press", "side_button_1", "side-button-1", "sidebutton1"}))
    return MouseTrigger::SideButton1Press;
  if (one_of(s, {"side_button_2_press", "side-button-2-press", "side_button_2", "side-button-2", "sidebutton2"}))
    return MouseTrigger::SideButton2Press;
  warn_unknown("mouse", s);
  return MouseTrigger::Disabled;
}

TouchpadTrigger touchpad_trigger_from_text(std::string_view text) {
  const std::string s = ascii_lower(trim(text));
  if (one_of(s, {"two_finger_press", "two-finger-press"})) return TouchpadTrigger::TwoFingerPress;
  if (one_of(s, {"three_finger_press", "three-finger-press", "three_finger_tap", "three-finger-tap",
                 "threefingertap"}))
    return TouchpadTrigger::ThreeFingerPress;
  if (one_of(s, {"four_finger_press", "four-finger-press", "four_finger_tap", "four-finger-tap", "fourfingertap",
                 "five_finger_tap", "five-finger-tap", "fivefingertap"}))
    return TouchpadTrigger::FourFingerPress;
  warn_unknown("touchpad", s);
  return TouchpadTrigger::Disabled;
}

std::optional<VoiceInputAnimationMode> animation_mode_from_text(std::string_view text) {
  const std::string s = ascii_lower(trim(text));
  if (one_of(s, {"multi_line", "multi-line", "multiline"})) return VoiceInputAnimationMode::MultiLine;
  if (one_of(s, {"single_line", "single-line", "singleline", "true"})) return VoiceInputAnimationMode::SingleLine;
  if (one_of(s, {"status_only", "status-only", "statusonly", "false"})) return VoiceInputAnimationMode::StatusOnly;
  return std::nullopt;
}

}  // namespace qv::config
