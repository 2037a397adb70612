#include "config/settings_decode.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/settings_enums.hpp"
#include "config/settings_errors.hpp"

namespace qv::config {
namespace {

using Kind = JsonNode::Kind;

// Thrown inside the decoder only and turned into the error text at its edge.
struct DecodeFailure {
  std::string message;
};

[[noreturn]] void fail(std::string message) { throw DecodeFailure{std::move(message)}; }

[[noreturn]] void wrong_type(const JsonNode& n, std::string_view expected) {
  fail(decode_error::invalid_type(decode_error::describe(n), expected));
}

std::string read_string(const JsonNode& n) {
  if (n.kind != Kind::String) wrong_type(n, "a string");
  return n.string;
}

std::optional<std::string> read_optional_string(const JsonNode& n) {
  if (n.kind == Kind::Null) return std::nullopt;
  return read_string(n);
}

bool read_bool(const JsonNode& n) {
  if (n.kind != Kind::Bool) wrong_type(n, "a boolean");
  return n.boolean;
}

double read_f64(const JsonNode& n) {
  switch (n.kind) {
    case Kind::Float: return n.float_value;
    case Kind::Unsigned: return static_cast<double>(n.unsigned_value);
    case Kind::Signed: return static_cast<double>(n.signed_value);
    default: wrong_type(n, "f64");
  }
}

// Integers only: a float such as 300.0 is a type error, a negative or too large
// integer a value error.
template <class U>
U read_unsigned(const JsonNode& n, std::string_view type_name) {
  if (n.kind == Kind::Signed) fail(decode_error::invalid_value(decode_error::describe(n), type_name));
  if (n.kind != Kind::Unsigned) wrong_type(n, type_name);
  if (n.unsigned_value > std::numeric_limits<U>::max()) fail(decode_error::invalid_value(decode_error::describe(n), type_name));
  return static_cast<U>(n.unsigned_value);
}

template <class E>
E read_enum(const JsonNode& n) {
  if (n.kind != Kind::String) wrong_type(n, fmt::format("enum {}", EnumInfo<E>::type));
  if (auto v = enum_from_name<E>(n.string)) return *v;
  fail(decode_error::unknown_variant(n.string, enum_names<E>()));
}

// The display mode, read as the untagged form LegacyOrMode: the mode itself
// (exact name or index), a legacy boolean, or a forgiving text.
VoiceInputAnimationMode read_legacy_or_mode(const JsonNode& n) {
  if (n.kind == Kind::String) {
    if (auto v = enum_from_name<VoiceInputAnimationMode>(n.string)) return *v;
    if (auto v = animation_mode_from_text(n.string)) return *v;
    fail(decode_error::unsupported_animation_mode(n.string));
  }
  if (n.kind == Kind::Unsigned && n.unsigned_value < enum_names<VoiceInputAnimationMode>().size())
    return static_cast<VoiceInputAnimationMode>(n.unsigned_value);
  if (n.kind == Kind::Bool) return n.boolean ? VoiceInputAnimationMode::SingleLine : VoiceInputAnimationMode::StatusOnly;
  fail(decode_error::no_untagged_variant("LegacyOrMode"));
}

// Walks an object's members in order. `field_of` maps a key to a field index
// (or -1 to skip it); a field met twice fails with its canonical name.
template <std::size_t N>
std::array<bool, N> walk_struct(const JsonNode& n, std::string_view struct_name,
                                const std::array<std::string_view, N>& field_names,
                                const std::function<int(std::string_view)>& field_of,
                                const std::function<void(int, const JsonNode&)>& read_field) {
  if (n.kind != Kind::Object) wrong_type(n, fmt::format("struct {}", struct_name));
  std::array<bool, N> seen{};
  for (const auto& [key, value] : n.members) {
    const int f = field_of(key);
    if (f < 0) continue;
    if (seen[static_cast<std::size_t>(f)]) fail(decode_error::duplicate_field(field_names[static_cast<std::size_t>(f)]));
    seen[static_cast<std::size_t>(f)] = true;
    read_field(f, value);
  }
  return seen;
}

template <std::size_t N>
int index_of(const std::array<std::string_view, N>& names, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == key) return static_cast<int>(i);
  }
  return -1;
}

MicPreference read_mic_preference(const JsonNode& n) {
  static constexpr std::array<std::string_view, 2> kFields{"device_id", "enabled"};
  MicPreference p;
  auto seen = walk_struct<2>(
      n, "MicPreference", kFields, [](std::string_view k) { return index_of(kFields, k); },
      [&](int f, const JsonNode& v) {
        if (f == 0)
          p.device_id = read_string(v);
        else
          p.enabled = read_bool(v);
      });
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (!seen[i]) fail(decode_error::missing_field(kFields[i]));
  }
  return p;
}

std::vector<MicPreference> read_mic_preferences(const JsonNode& n) {
  if (n.kind != Kind::Array) wrong_type(n, "a sequence");
  std::vector<MicPreference> out;
  out.reserve(n.items.size());
  for (const auto& item : n.items) out.push_back(read_mic_preference(item));
  return out;
}

KeyboardTriggerSettings read_keyboard_trigger(const JsonNode& n) {
  static constexpr std::array<std::string_view, 2> kFields{"mode", "hotkey"};
  KeyboardTriggerSettings k;
  walk_struct<2>(
      n, "KeyboardTriggerSettings", kFields, [](std::string_view key) { return index_of(kFields, key); },
      [&](int f, const JsonNode& v) {
        if (f == 0)
          k.mode = read_enum<KeyboardTriggerMode>(v);
        else
          k.hotkey = read_string(v);
      });
  return k;
}

VoiceInputTriggerSettings read_voice_input_trigger(const JsonNode& n) {
  static constexpr std::array<std::string_view, 3> kFields{"keyboard", "mouse", "touchpad"};
  VoiceInputTriggerSettings t;
  walk_struct<3>(
      n, "VoiceInputTriggerSettings", kFields, [](std::string_view key) { return index_of(kFields, key); },
      [&](int f, const JsonNode& v) {
        switch (f) {
          case 0: t.keyboard = read_keyboard_trigger(v); break;
          // Mouse and touchpad never fail: unknown values switch the trigger off.
          case 1: t.mouse = v.kind == Kind::String ? mouse_trigger_from_text(v.string) : MouseTrigger::Disabled; break;
          case 2:
            t.touchpad = v.kind == Kind::String ? touchpad_trigger_from_text(v.string) : TouchpadTrigger::Disabled;
            break;
        }
      });
  return t;
}

// Keys of the record in declaration order (the field index used below).
constexpr std::array<std::string_view, 35> kSettingsFields{
    "hotkey", "alternative_hotkey", "audio_device_id", "mic_preferences", "language", "model", "api_key",
    "enable_correction", "capture_input_context", "enable_correction_collection", "injection_method",
    "auto_inject", "play_sounds", "sound_volume", "show_floating_window", "ui_language", "launch_at_login",
    "voice_input_trigger", "trigger_activation_delay", "trigger_min_recording_duration", "trigger_lock_threshold",
    "trigger_silence_timeout", "voice_input_animation_mode", "voice_mode", "whisper_strategy", "theme",
    "translate_hotkey", "polish_hotkey", "translate_target_language", "force_opus_transport", "opus_frame_ms",
    "opus_bitrate_bps", "opus_adaptive", "opus_max_frame_ms", "auto_check_update"};

constexpr int kAnimationModeField = 22;
// Checked after the last key, in this order.
constexpr std::array<int, 8> kRequiredFields{4, 5, 7, 10, 11, 12, 14, 15};

int settings_field_of(std::string_view key) {
  if (key == "enable_animation" || key == "enable_realtime_transcription") return kAnimationModeField;
  return index_of(kSettingsFields, key);
}

void read_settings_field(Settings& s, int field, const JsonNode& v) {
  switch (field) {
    case 0: s.hotkey = read_string(v); break;
    case 1: s.alternative_hotkey = read_optional_string(v); break;
    case 2: s.audio_device_id = read_optional_string(v); break;
    case 3: s.mic_preferences = read_mic_preferences(v); break;
    case 4: s.language = read_string(v); break;
    case 5: s.model = read_string(v); break;
    case 6: s.api_key = read_optional_string(v); break;
    case 7: s.enable_correction = read_bool(v); break;
    case 8: s.capture_input_context = read_bool(v); break;
    case 9: s.enable_correction_collection = read_bool(v); break;
    case 10: s.injection_method = read_enum<InjectionMethod>(v); break;
    case 11: s.auto_inject = read_bool(v); break;
    case 12: s.play_sounds = read_bool(v); break;
    case 13: s.sound_volume = read_f64(v); break;
    case 14: s.show_floating_window = read_bool(v); break;
    case 15: s.ui_language = read_string(v); break;
    case 16: s.launch_at_login = read_bool(v); break;
    case 17: s.voice_input_trigger = read_voice_input_trigger(v); break;
    case 18: s.trigger_activation_delay = read_unsigned<std::uint64_t>(v, "u64"); break;
    case 19: s.trigger_min_recording_duration = read_unsigned<std::uint64_t>(v, "u64"); break;
    case 20: s.trigger_lock_threshold = read_unsigned<std::uint64_t>(v, "u64"); break;
    case 21: s.trigger_silence_timeout = read_unsigned<std::uint64_t>(v, "u64"); break;
    case 22: s.voice_input_animation_mode = read_legacy_or_mode(v); break;
    case 23: s.voice_mode = read_enum<VoiceMode>(v); break;
    case 24:
      if (v.kind == Kind::Null)
        s.whisper_strategy.reset();
      else
        s.whisper_strategy = read_enum<WhisperStrategy>(v);
      break;
    case 25: s.theme = read_string(v); break;
    case 26: s.translate_hotkey = read_optional_string(v); break;
    case 27: s.polish_hotkey = read_optional_string(v); break;
    case 28: s.translate_target_language = read_string(v); break;
    case 29: s.force_opus_transport = read_bool(v); break;
    case 30: s.opus_frame_ms = read_unsigned<std::uint16_t>(v, "u16"); break;
    case 31: s.opus_bitrate_bps = read_unsigned<std::uint32_t>(v, "u32"); break;
    case 32: s.opus_adaptive = read_bool(v); break;
    case 33: s.opus_max_frame_ms = read_unsigned<std::uint16_t>(v, "u16"); break;
    case 34: s.auto_check_update = read_bool(v); break;
    default: break;
  }
}

Settings read_settings_record(const JsonNode& n) {
  // Fields the object does not name keep the record's defaults; api_key's
  // default is absent here (the environment is not consulted on decode).
  Settings s;
  auto seen = walk_struct<35>(n, "Settings", kSettingsFields, settings_field_of,
                              [&](int f, const JsonNode& v) { read_settings_field(s, f, v); });
  for (int f : kRequiredFields) {
    if (!seen[static_cast<std::size_t>(f)]) fail(decode_error::missing_field(kSettingsFields[static_cast<std::size_t>(f)]));
  }
  return s;
}

template <class T, class F>
DecodeResult<T> guarded(F&& f) {
  try {
    return f();
  } catch (const DecodeFailure& e) {
    return std::unexpected(e.message);
  }
}

}  // namespace

DecodeResult<Settings> decode_settings(const JsonNode& value) {
  return guarded<Settings>([&] { return read_settings_record(value); });
}

DecodeResult<Settings> decode_settings(const nlohmann::json& value) {
  auto tree = json_node_from(value);
  if (!tree) return std::unexpected(tree.error());
  return decode_settings(*tree);
}

DecodeResult<Settings> decode_settings_text(std::string_view text) {
  auto tree = parse_json_text(text);
  if (!tree) return std::unexpected(tree.error());
  return decode_settings(*tree);
}

DecodeResult<std::vector<MicPreference>> decode_mic_preferences(const JsonNode& value) {
  return guarded<std::vector<MicPreference>>([&] { return read_mic_preferences(value); });
}

DecodeResult<std::vector<MicPreference>> decode_mic_preferences(const nlohmann::json& value) {
  auto tree = json_node_from(value);
  if (!tree) return std::unexpected(tree.error());
  return decode_mic_preferences(*tree);
}

}  // namespace qv::config
