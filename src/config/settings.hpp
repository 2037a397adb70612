// The user's settings record: 35 fields that every subsystem reads. In memory it
// lives inside AppState (read by clone, replaced as a whole); on disk it is
// settings.json, written only through save_settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::config {

inline constexpr const char* kSystemDefaultDeviceId = "__system_default__";
inline constexpr const char* kDefaultHotkey = "CommandOrControl+Shift+Space";

enum class KeyboardTriggerMode { Disabled, Hotkey };
enum class MouseTrigger { Disabled, MiddleButtonPress, SideButton1Press, SideButton2Press };
enum class TouchpadTrigger { Disabled, TwoFingerPress, ThreeFingerPress, FourFingerPress };
enum class InjectionMethod { Accessibility, Clipboard, KeyboardSimulation, Auto };
enum class VoiceInputAnimationMode { MultiLine, SingleLine, StatusOnly };
enum class VoiceMode { Normal, Whisper };
enum class WhisperStrategy { None, V1Basic, V2Spectral, V3MultiBand, V4SpectralDomain };

struct MicPreference {
  std::string device_id;
  bool enabled = true;
  bool operator==(const MicPreference&) const = default;
};

struct KeyboardTriggerSettings {
  KeyboardTriggerMode mode = KeyboardTriggerMode::Hotkey;
  std::string hotkey = kDefaultHotkey;
  bool operator==(const KeyboardTriggerSettings&) const = default;
};

struct VoiceInputTriggerSettings {
  KeyboardTriggerSettings keyboard;
  MouseTrigger mouse = MouseTrigger::Disabled;
  TouchpadTrigger touchpad = TouchpadTrigger::FourFingerPress;
  bool operator==(const VoiceInputTriggerSettings&) const = default;
};

// Member initialisers are the defaults of every field. api_key stays absent by
// default: a key from the environment is resolved at use (effective_api_key in
// settings_ops.hpp) so that it is never saved or shown.
struct Settings {
  std::string hotkey = kDefaultHotkey;
  std::optional<std::string> alternative_hotkey;
  std::optional<std::string> audio_device_id;  // legacy: read, never written
  std::vector<MicPreference> mic_preferences{MicPreference{kSystemDefaultDeviceId, true}};
  std::string language = "en-US";
  std::string model = "whisper-1";
  std::optional<std::string> api_key;
  bool enable_correction = true;
  bool capture_input_context = true;
  bool enable_correction_collection = true;
  InjectionMethod injection_method = InjectionMethod::Auto;
  bool auto_inject = true;
  bool play_sounds = true;
  double sound_volume = 0.7;
  bool show_floating_window = true;
  std::string ui_language = "en";
  bool launch_at_login = false;
  VoiceInputTriggerSettings voice_input_trigger;
  std::uint64_t trigger_activation_delay = 300;
  std::uint64_t trigger_min_recording_duration = 500;
  std::uint64_t trigger_lock_threshold = 5000;
  std::uint64_t trigger_silence_timeout = 10000;
  VoiceInputAnimationMode voice_input_animation_mode = VoiceInputAnimationMode::StatusOnly;
  VoiceMode voice_mode = VoiceMode::Normal;
  std::optional<WhisperStrategy> whisper_strategy;
  std::string theme = "dark";
  std::optional<std::string> translate_hotkey;
  std::optional<std::string> polish_hotkey;
  std::string translate_target_language = "en";
  bool force_opus_transport = true;
  std::uint16_t opus_frame_ms = 20;
  std::uint32_t opus_bitrate_bps = 24000;
  bool opus_adaptive = false;
  std::uint16_t opus_max_frame_ms = 20;
  bool auto_check_update = true;

  bool operator==(const Settings&) const = default;
};

}  // namespace qv::config
