#include "config/settings_encode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "build_paths.hpp"
#include "config/settings_decode.hpp"
#include "support/temp_dir.hpp"

namespace qv::config {
namespace {

TEST(SettingsEncode, DefaultRecordMatchesTheGoldenFile) {
  auto text = settings_to_file_text(Settings{});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, test::read_file(std::string(QV_TEST_FIXTURES) + "/settings/golden_default.json"));
  EXPECT_TRUE(text->starts_with("{\n  \"hotkey\": "));
  EXPECT_TRUE(text->ends_with("}"));
}

TEST(SettingsEncode, ThirtyFourKeysInOrderWithoutTheLegacyDevice) {
  Settings s;
  s.audio_device_id = "USB";
  auto j = settings_to_json(s);
  ASSERT_EQ(j.size(), 34u);
  EXPECT_FALSE(j.contains("audio_device_id"));
  EXPECT_EQ(j.begin().key(), "hotkey");
  EXPECT_EQ(std::prev(j.end()).key(), "auto_check_update");
  EXPECT_TRUE(j["alternative_hotkey"].is_null());
  EXPECT_TRUE(j["whisper_strategy"].is_null());
  EXPECT_TRUE(j["api_key"].is_null());
}

TEST(SettingsEncode, VolumeIsTheShortestRoundTripDecimal) {
  struct Case {
    double volume;
    const char* text;
  };
  const Case cases[] = {{0.7, "0.7"}, {0.1 + 0.2, "0.30000000000000004"}, {1.0, "1.0"},
                        {std::numeric_limits<double>::quiet_NaN(), "null"},
                        {std::numeric_limits<double>::infinity(), "null"}};
  for (const auto& c : cases) {
    Settings s;
    s.sound_volume = c.volume;
    EXPECT_EQ(settings_to_json(s)["sound_volume"].dump(), c.text);
  }
}

TEST(SettingsEncode, EveryValueReadsBackUnchanged) {
  Settings s;
  s.hotkey = "Alt+Space";
  s.voice_input_trigger.keyboard = {KeyboardTriggerMode::Disabled, "Alt+Space"};
  s.voice_input_trigger.mouse = MouseTrigger::SideButton1Press;
  s.voice_input_trigger.touchpad = TouchpadTrigger::TwoFingerPress;
  s.alternative_hotkey = "Ctrl+\"Q\"";
  s.mic_preferences = {{"dev 1", false}, {kSystemDefaultDeviceId, true}};
  s.api_key = "user-key";
  s.injection_method = InjectionMethod::KeyboardSimulation;
  s.voice_input_animation_mode = VoiceInputAnimationMode::MultiLine;
  s.voice_mode = VoiceMode::Whisper;
  s.whisper_strategy = WhisperStrategy::V4SpectralDomain;
  s.sound_volume = 0.123456789;
  s.trigger_silence_timeout = UINT64_MAX;
  s.opus_max_frame_ms = 60;
  s.translate_target_language = "中文";
  auto text = settings_to_file_text(s);
  ASSERT_TRUE(text.has_value());
  auto back = decode_settings_text(*text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, s);
}

TEST(SettingsEncode, InvalidUtf8IsASerialisationError) {
  Settings s;
  s.theme = "\xff";
  auto text = settings_to_file_text(s);
  ASSERT_FALSE(text.has_value());
  EXPECT_NE(text.error().find("UTF-8"), std::string::npos) << text.error();
}

}  // namespace
}  // namespace qv::config
