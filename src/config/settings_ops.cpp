#include "config/settings_ops.hpp"

#include "config/text.hpp"

namespace qv::config {

Settings default_settings() { return Settings{}; }

std::optional<std::string> effective_api_key(const Settings& settings, const EnvConfig& env) {
  if (settings.api_key) return settings.api_key;
  if (auto v = env.env_with_prefix("API_KEY")) return v;
  return env.lookup_env("NEXT_PUBLIC_API_KEY");
}

std::optional<std::string> effective_api_key(const Settings& settings) {
  return effective_api_key(settings, process_env_config());
}

void sync_keyboard_hotkey(Settings& settings) {
  auto& keyboard_hotkey = settings.voice_input_trigger.keyboard.hotkey;
  if (is_blank(keyboard_hotkey)) keyboard_hotkey = is_blank(settings.hotkey) ? std::string(kDefaultHotkey) : settings.hotkey;
  settings.hotkey = keyboard_hotkey;
}

bool input_triggers_enabled(const Settings& settings) {
  return settings.voice_input_trigger.mouse != MouseTrigger::Disabled ||
         settings.voice_input_trigger.touchpad != TouchpadTrigger::Disabled;
}

std::optional<std::string> keyboard_trigger_hotkey(const Settings& settings) {
  const auto& keyboard = settings.voice_input_trigger.keyboard;
  if (keyboard.mode != KeyboardTriggerMode::Hotkey || is_blank(keyboard.hotkey)) return std::nullopt;
  return keyboard.hotkey;
}

}  // namespace qv::config
