#include "config/settings_decode.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/settings_encode.hpp"

namespace qv::config {
namespace {

// The eight required keys; cases append their own keys after them.
std::string with_required(const std::string& extra) {
  std::string s =
      R"({"language":"en-US","model":"whisper-1","enable_correction":true,"injection_method":"Auto",)"
      R"("auto_inject":true,"play_sounds":true,"show_floating_window":true,"ui_language":"en")";
  if (!extra.empty()) s += "," + extra;
  return s + "}";
}

// Decodes the text, and also the parsed value (which cannot hold repeated
// keys), checking that both give the same answer.
DecodeResult<Settings> decode_both(const std::string& text) {
  auto from_text = decode_settings_text(text);
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  const bool repeated = !from_text && from_text.error().starts_with("duplicate field");
  if (!parsed.is_discarded() && !repeated) {
    auto from_value = decode_settings(parsed);
    EXPECT_EQ(from_text.has_value(), from_value.has_value()) << text;
    if (from_text && from_value) {
      EXPECT_EQ(*from_text, *from_value) << text;
    }
    if (!from_text && !from_value) {
      EXPECT_EQ(from_text.error(), from_value.error()) << text;
    }
  }
  return from_text;
}

TEST(SettingsDecode, RejectedInputsNameTheirFault) {
  struct Case {
    std::string text;
    std::string error;  // exact message
  };
  const Case cases[] = {
      {R"({"language":"en-US","model":"whisper-1","enable_correction":true,"injection_method":"Auto","auto_inject":true,"play_sounds":true,"show_floating_window":true})",
       "missing field `ui_language`"},
      // Required fields are reported in their fixed order, not the document's.
      {R"({"ui_language":"en"})", "missing field `language`"},
      {with_required(R"("voice_input_animation_mode":"Blink")"), "unsupported voice_input_animation_mode: Blink"},
      {with_required(R"("voice_input_animation_mode":7)"),
       "data did not match any variant of untagged enum LegacyOrMode"},
      {with_required(R"("voice_input_animation_mode":[1])"),
       "data did not match any variant of untagged enum LegacyOrMode"},
      {with_required(R"("voice_input_animation_mode":1.0)"),
       "data did not match any variant of untagged enum LegacyOrMode"},
      {with_required(R"("voice_input_trigger":{"keyboard":{"mode":"Hotkey"}})"),
       "unknown variant `Hotkey`, expected `disabled` or `hotkey`"},
      {R"({"language":"en-US","model":"whisper-1","enable_correction":true,"injection_method":"clipboard","auto_inject":true,"play_sounds":true,"show_floating_window":true,"ui_language":"en"})",
       "unknown variant `clipboard`, expected one of `Accessibility`, `Clipboard`, `KeyboardSimulation`, `Auto`"},
      {with_required(R"("whisper_strategy":"v1basic")"),
       "unknown variant `v1basic`, expected one of `None`, `V1Basic`, `V2Spectral`, `V3MultiBand`, `V4SpectralDomain`"},
      {with_required(R"("voice_mode":3)"), "invalid type: integer `3`, expected enum VoiceMode"},
      {with_required(R"("opus_frame_ms":70000)"), "invalid value: integer `70000`, expected u16"},
      {with_required(R"("opus_bitrate_bps":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {with_required(R"("trigger_activation_delay":300.0)"), "invalid type: floating point `300.0`, expected u64"},
      {with_required(R"("trigger_lock_threshold":-5)"), "invalid value: integer `-5`, expected u64"},
      {with_required(R"("trigger_silence_timeout":"10000")"), "invalid type: string \"10000\", expected u64"},
      {with_required(R"("theme":null)"), "invalid type: null, expected a string"},
      {with_required(R"("launch_at_login":1)"), "invalid type: integer `1`, expected a boolean"},
      {with_required(R"("sound_volume":"loud")"), "invalid type: string \"loud\", expected f64"},
      {with_required(R"("alternative_hotkey":false)"), "invalid type: boolean `false`, expected a string"},
      {with_required(R"("mic_preferences":{})"), "invalid type: map, expected a sequence"},
      {with_required(R"("mic_preferences":[{"device_id":"x"}])"), "missing field `enabled`"},
      {with_required(R"("voice_input_trigger":"hotkey")"),
       "invalid type: string \"hotkey\", expected struct VoiceInputTriggerSettings"},
      {"[1,2]", "invalid type: sequence, expected struct Settings"},
      {"\"text\"", "invalid type: string \"text\", expected struct Settings"},
      // Repeats, counting the two legacy aliases as the display mode itself.
      {with_required(R"("theme":"a","theme":"b")"), "duplicate field `theme`"},
      {with_required(R"("voice_input_animation_mode":"multi_line","enable_animation":true)"),
       "duplicate field `voice_input_animation_mode`"},
      {with_required(R"("enable_animation":true,"enable_realtime_transcription":false)"),
       "duplicate field `voice_input_animation_mode`"},
      {with_required(R"("voice_input_trigger":{"mouse":"disabled","mouse":"middle_click"})"),
       "duplicate field `mouse`"},
      {with_required(R"("voice_input_trigger":{"keyboard":{"hotkey":"A","hotkey":"B"}})"), "duplicate field `hotkey`"},
      {with_required(R"("mic_preferences":[{"device_id":"a","enabled":true,"enabled":false}])"),
       "duplicate field `enabled`"},
      // The first fault in document order wins.
      {with_required(R"("opus_frame_ms":true,"theme":1)"), "invalid type: boolean `true`, expected u16"},
  };
  for (const auto& c : cases) {
    auto r = decode_both(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(SettingsDecode, SyntaxErrorsAndTrailingTextFail) {
  for (const std::string& text : std::vector<std::string>{"", "{", with_required("") + " x", with_required("") + "{}", "{\"a\":1,}",
                                 std::string("{\"language\":\"\xff\"}")}) {
    auto r = decode_settings_text(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_FALSE(r.error().starts_with("[json.exception")) << r.error();
  }
  EXPECT_TRUE(decode_settings_text(with_required("") + " \n\t ").has_value());
}

TEST(SettingsDecode, DeepNestingIsRejectedNotCrashed) {
  const std::string deep = with_required("\"x\":" + std::string(100000, '[') + std::string(100000, ']'));
  auto r = decode_settings_text(deep);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "recursion limit exceeded");

  nlohmann::json value = nlohmann::json::array();
  for (int i = 0; i < 1000; ++i) value = nlohmann::json::array({std::move(value)});
  nlohmann::json record = nlohmann::json::parse(with_required(""));
  record["x"] = std::move(value);
  auto from_value = decode_settings(record);
  ASSERT_FALSE(from_value.has_value());
  EXPECT_EQ(from_value.error(), "recursion limit exceeded");
}

TEST(SettingsDecode, MinimalObjectTakesDefaults) {
  auto r = decode_both(with_required(R"("server_url":"http://x","unknown":{"deep":[1,2]})"));
  ASSERT_TRUE(r.has_value()) << r.error();
  Settings expected;
  EXPECT_EQ(*r, expected);
  EXPECT_FALSE(r->api_key.has_value());
}

TEST(SettingsDecode, LenientAndAliasedValues) {
  struct Case {
    std::string extra;
    std::function<bool(const Settings&)> check;
    const char* what;
  };
  using M = VoiceInputAnimationMode;
  const Case cases[] = {
      {R"("enable_animation":true)", [](const Settings& s) { return s.voice_input_animation_mode == M::SingleLine; },
       "legacy true"},
      {R"("enable_realtime_transcription":false)",
       [](const Settings& s) { return s.voice_input_animation_mode == M::StatusOnly; }, "legacy false"},
      {R"("voice_input_animation_mode":" Multi-Line ")",
       [](const Settings& s) { return s.voice_input_animation_mode == M::MultiLine; }, "lenient text"},
      {R"("voice_input_animation_mode":"TRUE")",
       [](const Settings& s) { return s.voice_input_animation_mode == M::SingleLine; }, "text true"},
      {R"("voice_input_animation_mode":0)", [](const Settings& s) { return s.voice_input_animation_mode == M::MultiLine; },
       "index 0"},
      {R"("voice_input_animation_mode":2)",
       [](const Settings& s) { return s.voice_input_animation_mode == M::StatusOnly; }, "index 2"},
      {R"("voice_input_trigger":{"mouse":"SideButton1"})",
       [](const Settings& s) { return s.voice_input_trigger.mouse == MouseTrigger::SideButton1Press; }, "SideButton1"},
      {R"("voice_input_trigger":{"mouse":" Middle-Double-Click "})",
       [](const Settings& s) { return s.voice_input_trigger.mouse == MouseTrigger::MiddleButtonPress; }, "middle alias"},
      {R"("voice_input_trigger":{"mouse":"side-button-2"})",
       [](const Settings& s) { return s.voice_input_trigger.mouse == MouseTrigger::SideButton2Press; }, "side 2"},
      {R"("voice_input_trigger":{"mouse":5})",
       [](const Settings& s) { return s.voice_input_trigger.mouse == MouseTrigger::Disabled; }, "number mouse"},
      {R"("voice_input_trigger":{"mouse":"left_click","touchpad":{"a":1}})",
       [](const Settings& s) {
         return s.voice_input_trigger.mouse == MouseTrigger::Disabled &&
                s.voice_input_trigger.touchpad == TouchpadTrigger::Disabled;
       },
       "unknown mouse, object touchpad"},
      {R"("voice_input_trigger":{"touchpad":"five_finger_tap"})",
       [](const Settings& s) { return s.voice_input_trigger.touchpad == TouchpadTrigger::FourFingerPress; },
       "five finger"},
      {R"("voice_input_trigger":{"touchpad":"ThreeFingerTap"})",
       [](const Settings& s) { return s.voice_input_trigger.touchpad == TouchpadTrigger::ThreeFingerPress; },
       "three tap"},
      {R"("voice_input_trigger":{"touchpad":"two-finger-press","extra":1})",
       [](const Settings& s) { return s.voice_input_trigger.touchpad == TouchpadTrigger::TwoFingerPress; }, "two"},
      {R"("voice_input_trigger":{"keyboard":{"mode":"disabled"}})",
       [](const Settings& s) {
         return s.voice_input_trigger.keyboard.mode == KeyboardTriggerMode::Disabled &&
                s.voice_input_trigger.keyboard.hotkey == kDefaultHotkey &&
                s.voice_input_trigger.touchpad == TouchpadTrigger::FourFingerPress;
       },
       "partial trigger"},
      {R"("whisper_strategy":null,"api_key":"k","sound_volume":1)",
       [](const Settings& s) { return !s.whisper_strategy && s.api_key == "k" && s.sound_volume == 1.0; },
       "null strategy, integer volume"},
      {R"("whisper_strategy":"V3MultiBand","opus_frame_ms":65535,"trigger_lock_threshold":18446744073709551615)",
       [](const Settings& s) {
         return s.whisper_strategy == WhisperStrategy::V3MultiBand && s.opus_frame_ms == 65535 &&
                s.trigger_lock_threshold == UINT64_MAX;
       },
       "bounds"},
      {R"("audio_device_id":"USB","mic_preferences":[{"device_id":"a","enabled":false,"label":"x"}])",
       [](const Settings& s) {
         return s.audio_device_id == "USB" && s.mic_preferences == std::vector<MicPreference>{{"a", false}};
       },
       "mics"},
  };
  for (const auto& c : cases) {
    auto r = decode_both(with_required(c.extra));
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
    EXPECT_TRUE(c.check(*r)) << c.what;
  }
}

TEST(SettingsDecode, MicPreferenceListForItsCommand) {
  auto ok = decode_mic_preferences(nlohmann::json::parse(R"([{"device_id":"a","enabled":true}])"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->size(), 1u);
  auto bad = decode_mic_preferences(nlohmann::json::parse(R"([{"enabled":true}])"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "missing field `device_id`");
}

}  // namespace
}  // namespace qv::config
