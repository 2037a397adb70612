#include "config/settings_encode.hpp"

#include <cmath>

#include "config/settings_enums.hpp"
#include "config/settings_errors.hpp"

namespace qv::config {
namespace {

using ojson = nlohmann::ordered_json;

ojson optional_text(const std::optional<std::string>& v) { return v ? ojson(*v) : ojson(nullptr); }

template <class E>
ojson name_of(E v) {
  return ojson(std::string(enum_name(v)));
}

}  // namespace

ojson settings_to_json(const Settings& s) {
  ojson mics = ojson::array();
  for (const auto& m : s.mic_preferences) {
    ojson e = ojson::object();
    e["device_id"] = m.device_id;
    e["enabled"] = m.enabled;
    mics.push_back(std::move(e));
  }
  ojson keyboard = ojson::object();
  keyboard["mode"] = name_of(s.voice_input_trigger.keyboard.mode);
  keyboard["hotkey"] = s.voice_input_trigger.keyboard.hotkey;
  ojson trigger = ojson::object();
  trigger["keyboard"] = std::move(keyboard);
  trigger["mouse"] = name_of(s.voice_input_trigger.mouse);
  trigger["touchpad"] = name_of(s.voice_input_trigger.touchpad);

  ojson j = ojson::object();
  j["hotkey"] = s.hotkey;
  j["alternative_hotkey"] = optional_text(s.alternative_hotkey);
  j["mic_preferences"] = std::move(mics);
  j["language"] = s.language;
  j["model"] = s.model;
  j["api_key"] = optional_text(s.api_key);
  j["enable_correction"] = s.enable_correction;
  j["capture_input_context"] = s.capture_input_context;
  j["enable_correction_collection"] = s.enable_correction_collection;
  j["injection_method"] = name_of(s.injection_method);
  j["auto_inject"] = s.auto_inject;
  j["play_sounds"] = s.play_sounds;
  // nlohmann prints the shortest decimal that reads back as the same double.
  j["sound_volume"] = std::isfinite(s.sound_volume) ? ojson(s.sound_volume) : ojson(nullptr);
  j["show_floating_window"] = s.show_floating_window;
  j["ui_language"] = s.ui_language;
  j["launch_at_login"] = s.launch_at_login;
  j["voice_input_trigger"] = std::move(trigger);
  j["trigger_activation_delay"] = s.trigger_activation_delay;
  j["trigger_min_recording_duration"] = s.trigger_min_recording_duration;
  j["trigger_lock_threshold"] = s.trigger_lock_threshold;
  j["trigger_silence_timeout"] = s.trigger_silence_timeout;
  j["voice_input_animation_mode"] = name_of(s.voice_input_animation_mode);
  j["voice_mode"] = name_of(s.voice_mode);
  j["whisper_strategy"] = s.whisper_strategy ? name_of(*s.whisper_strategy) : ojson(nullptr);
  j["theme"] = s.theme;
  j["translate_hotkey"] = optional_text(s.translate_hotkey);
  j["polish_hotkey"] = optional_text(s.polish_hotkey);
  j["translate_target_language"] = s.translate_target_language;
  j["force_opus_transport"] = s.force_opus_transport;
  j["opus_frame_ms"] = s.opus_frame_ms;
  j["opus_bitrate_bps"] = s.opus_bitrate_bps;
  j["opus_adaptive"] = s.opus_adaptive;
  j["opus_max_frame_ms"] = s.opus_max_frame_ms;
  j["auto_check_update"] = s.auto_check_update;
  return j;
}

std::expected<std::string, std::string> settings_to_file_text(const Settings& settings) {
  try {
    return settings_to_json(settings).dump(2);
  } catch (const std::exception& e) {
    return std::unexpected(decode_error::reader_message(e.what()));
  }
}

}  // namespace qv::config
