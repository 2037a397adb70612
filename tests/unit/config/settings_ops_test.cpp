#include "config/settings_ops.hpp"

#include <gtest/gtest.h>

namespace qv::config {
namespace {

TEST(SyncKeyboardHotkey, KeepsBothHotkeysEqual) {
  struct Case {
    std::string hotkey, keyboard, want;
  };
  const Case cases[] = {
      {"Alt+Space", "  ", "Alt+Space"},
      {"  ", "", kDefaultHotkey},
      {"", "\t", kDefaultHotkey},
      {" Alt+X ", "", " Alt+X "},  // the untrimmed text is copied
      {"Alt+Space", "Ctrl+K", "Ctrl+K"},
  };
  for (const auto& c : cases) {
    Settings s;
    s.hotkey = c.hotkey;
    s.voice_input_trigger.keyboard.hotkey = c.keyboard;
    sync_keyboard_hotkey(s);
    EXPECT_EQ(s.voice_input_trigger.keyboard.hotkey, c.want) << c.hotkey << "|" << c.keyboard;
    EXPECT_EQ(s.hotkey, c.want);
  }
}

TEST(KeyboardTriggerHotkey, OnlyWhenOnAndNotBlank) {
  Settings s;
  s.voice_input_trigger.keyboard.hotkey = " Alt+Q ";
  EXPECT_EQ(keyboard_trigger_hotkey(s), " Alt+Q ");
  s.voice_input_trigger.keyboard.mode = KeyboardTriggerMode::Disabled;
  EXPECT_EQ(keyboard_trigger_hotkey(s), std::nullopt);
  s.voice_input_trigger.keyboard = {KeyboardTriggerMode::Hotkey, " \u3000"};
  EXPECT_EQ(keyboard_trigger_hotkey(s), std::nullopt);
}

TEST(EffectiveApiKey, RecordThenPrefixedThenPublicKey) {
  DotenvStore no_files(std::vector<std::filesystem::path>{});
  struct Case {
    std::optional<std::string> record;
    env::MapEnv env;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"mine", env::MapEnv{{"QUILLVOX_API_KEY", "env"}}, "mine"},
      {std::nullopt, env::MapEnv{{"MURMELIN_API_KEY", "old"}, {"NEXT_PUBLIC_API_KEY", "pub"}}, "old"},
      {std::nullopt, env::MapEnv{{"QUILLVOX_API_KEY", " "}, {"NEXT_PUBLIC_API_KEY", " pub "}}, "pub"},
      {std::nullopt, env::MapEnv{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EnvConfig env(c.env, no_files, "https://d", "wss://d/ws/audio");
    Settings s;
    s.api_key = c.record;
    EXPECT_EQ(effective_api_key(s, env), c.want);
  }
  // The environment never reaches the default record.
  EXPECT_FALSE(default_settings().api_key.has_value());
}

}  // namespace
}  // namespace qv::config
