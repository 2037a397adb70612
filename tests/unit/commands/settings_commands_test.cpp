// The settings commands: the record as the view reads and writes it, the
// side effects of a changed record (shortcuts, trigger activity, injection
// method), bad records and a hotkey that cannot be registered.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "command_rig.hpp"
#include "config/settings_encode.hpp"
#include "config/settings_file.hpp"
#include "hotkey/hotkey.hpp"
#include "support/log_capture.hpp"

namespace qv::test {
namespace {

using commands::Args;
namespace fs = std::filesystem;

Args record(const config::Settings& s) { return Args::parse(config::settings_to_json(s).dump()); }

fs::path settings_file(CommandRig& rig) { return config::settings_path(rig.deps.paths); }

std::vector<std::string> codes(CommandRig& rig) {
  std::vector<std::string> out;
  for (auto& s : rig.shell.sim_shortcuts().registered()) out.push_back(s.code);
  return out;
}

config::Settings with_shortcuts() {
  config::Settings s;
  s.voice_input_trigger.keyboard.hotkey = "Alt+R";
  s.hotkey = "Alt+R";
  s.translate_hotkey = "Alt+T";
  s.polish_hotkey = "Alt+P";
  return s;
}

// The rig with `s` held and its shortcuts registered, as after start-up.
void start_with(CommandRig& rig, const config::Settings& s) {
  rig.app().store_settings(s);
  for (auto* k : {"Alt+R", "Alt+T", "Alt+P"}) ASSERT_TRUE(hotkey::register_shortcut(rig.shell.shortcuts(), k));
}

TEST(UpdateSettings, SameShortcutsLeaveTheRegistrationsAlone) {
  LogCapture logs;
  CommandRig rig;
  start_with(rig, with_shortcuts());
  auto s = with_shortcuts();
  s.language = "de-DE";
  rig.shell.sim_shortcuts().fail_unregister("must not be called");
  auto r = rig.call("update_settings", {{"settings", record(s)}});
  ASSERT_TRUE(r && *r) << r->error();
  EXPECT_FALSE(logs.contains("re-registering"));
  EXPECT_EQ(codes(rig), (std::vector<std::string>{"KeyR", "KeyT", "KeyP"}));
  EXPECT_EQ(rig.app().read_settings().language, "de-DE");
  // Written atomically for the owner only.
  struct stat st{};
  ASSERT_EQ(::stat(settings_file(rig).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(read_file(settings_file(rig)).find("\"de-DE\""), std::string::npos);
}

TEST(UpdateSettings, AChangedShortcutReRegistersAllThreeOfTheNewRecord) {
  LogCapture logs;
  CommandRig rig;
  start_with(rig, with_shortcuts());
  auto s = with_shortcuts();
  s.translate_hotkey = "Alt+Y";
  ASSERT_TRUE(rig.call("update_settings", {{"settings", record(s)}})->has_value());
  EXPECT_TRUE(logs.has(log::Level::Info, "Hotkey(s) changed, re-registering all shortcuts..."));
  EXPECT_EQ(codes(rig), (std::vector<std::string>{"KeyR", "KeyY", "KeyP"}));

  s.translate_hotkey = "";
  ASSERT_TRUE(rig.call("update_settings", {{"settings", record(s)}})->has_value());
  EXPECT_EQ(codes(rig), (std::vector<std::string>{"KeyR", "KeyP"}));
}

TEST(UpdateSettings, AppliesTriggerActivityAndInjectionMethod) {
  CommandRig rig;
  config::Settings s;
  s.voice_input_trigger.mouse = config::MouseTrigger::MiddleButtonPress;
  s.voice_input_trigger.touchpad = config::TouchpadTrigger::Disabled;
  s.injection_method = config::InjectionMethod::Clipboard;
  ASSERT_TRUE(rig.call("update_settings", {{"settings", record(s)}})->has_value());
  s.voice_input_trigger.mouse = config::MouseTrigger::Disabled;
  ASSERT_TRUE(rig.call("update_settings", {{"settings", record(s)}})->has_value());
  EXPECT_EQ(rig.trigger_activity, (std::vector<bool>{true, false}));
  EXPECT_EQ(rig.app().active_injection_method.get(), config::InjectionMethod::Clipboard);
}

TEST(UpdateSettings, ABadRecordChangesNothing) {
  CommandRig rig;
  auto held = with_shortcuts();
  start_with(rig, held);
  ASSERT_TRUE(config::save_settings(held, rig.deps.paths));
  const std::string file_before = read_file(settings_file(rig));

  struct BadCase {
    const char* field;
    Args value;
    const char* error;
  };
  const BadCase cases[] = {
      {"play_sounds", "yes",
       "invalid args `settings` for command `update_settings`: invalid type: string \"yes\", expected a boolean"},
      {"opus_frame_ms", 70000,
       "invalid args `settings` for command `update_settings`: invalid value: integer `70000`, expected u16"},
      {"injection_method", "Telepathy",
       "invalid args `settings` for command `update_settings`: unknown variant `Telepathy`, expected one of "
       "`Accessibility`, `Clipboard`, `KeyboardSimulation`, `Auto`"},
  };
  for (const auto& c : cases) {
    Args bad = record(config::Settings{});
    bad[c.field] = c.value;
    auto r = rig.call("update_settings", {{"settings", bad}});
    ASSERT_TRUE(r && !*r) << c.field;
    EXPECT_EQ(r->error(), c.error);
    EXPECT_EQ(rig.app().read_settings(), held);
    EXPECT_EQ(read_file(settings_file(rig)), file_before);
    EXPECT_EQ(codes(rig), (std::vector<std::string>{"KeyR", "KeyT", "KeyP"}));
    EXPECT_TRUE(rig.trigger_activity.empty());
  }
  // A key the record does not have is skipped; the rest applies.
  Args extra = record(held);
  extra["no_such_setting"] = true;
  extra["language"] = "fr-FR";
  ASSERT_TRUE(rig.call("update_settings", {{"settings", extra}})->has_value());
  EXPECT_EQ(rig.app().read_settings().language, "fr-FR");
  EXPECT_EQ(read_file(settings_file(rig)).find("no_such_setting"), std::string::npos);
}

TEST(UpdateSettings, AFailedSaveAnswersItsTextWithTheRecordInEffect) {
  CommandRig rig;
  // A file where the settings folder would be.
  write_file(rig.dir / "config", "not a folder");
  config::Settings s;
  s.language = "it-IT";
  auto r = rig.call("update_settings", {{"settings", record(s)}});
  ASSERT_TRUE(r && !*r);
  EXPECT_TRUE(r->error().starts_with("Failed to write settings file: ")) << r->error();
  EXPECT_EQ(rig.app().read_settings().language, "it-IT");
}

TEST(SettingsCommands, MicPreferencesAndDeviceAreStoredAndSaved) {
  CommandRig rig;
  rig.app().store_settings([] {
    config::Settings s;
    s.audio_device_id = "Old Mic";
    return s;
  }());
  auto r = rig.call("update_mic_preferences", {{"preferences", Args::array()}});
  ASSERT_TRUE(r && *r);
  EXPECT_TRUE(rig.app().read_settings().mic_preferences.empty());
  EXPECT_EQ(rig.app().read_settings().audio_device_id, std::nullopt);
  EXPECT_NE(read_file(settings_file(rig)).find("\"mic_preferences\": []"), std::string::npos);

  auto missing = rig.call("update_mic_preferences", {{"preferences", {{{"device_id", "A"}}}}});
  ASSERT_TRUE(missing && !*missing);
  EXPECT_EQ(missing->error(),
            "invalid args `preferences` for command `update_mic_preferences`: missing field `enabled`");

  LogCapture logs;
  ASSERT_TRUE(rig.call("set_audio_device", {{"deviceId", "USB Mic"}})->has_value());
  EXPECT_EQ(rig.app().read_settings().audio_device_id, "USB Mic");
  EXPECT_TRUE(logs.has(log::Level::Info, "Audio device updated and saved: preferred_device=\"USB Mic\""));
}

TEST(SettingsCommands, GetSettingsAnswersTheFileFormInItsKeyOrder) {
  CommandRig rig;
  config::Settings s;
  s.audio_device_id = "never shown";
  rig.app().store_settings(s);
  auto r = rig.call("get_settings");
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->dump(), config::settings_to_json(s).dump());
  EXPECT_FALSE((*r)->contains("audio_device_id"));
}

TEST(SetHotkey, ReplacesTheRecordingShortcutAndKeepsTheOthers) {
  LogCapture logs;
  CommandRig rig;
  start_with(rig, with_shortcuts());
  auto r = rig.call("set_hotkey", {{"hotkey", "Alt+K"}});
  ASSERT_TRUE(r && *r) << r->error();
  EXPECT_EQ(codes(rig), (std::vector<std::string>{"KeyK", "KeyT", "KeyP"}));
  auto held = rig.app().read_settings();
  EXPECT_EQ(held.hotkey, "Alt+K");
  EXPECT_EQ(held.voice_input_trigger.keyboard.hotkey, "Alt+K");
  EXPECT_EQ(held.voice_input_trigger.keyboard.mode, config::KeyboardTriggerMode::Hotkey);
  // Lasts until the process ends: the file is not written.
  EXPECT_FALSE(fs::exists(settings_file(rig)));
  EXPECT_TRUE(logs.has(log::Level::Info, "Hotkey updated and registered: Alt+K"));
}

TEST(SetHotkey, AHotkeyThatCannotBeRegisteredChangesNothing) {
  CommandRig rig;
  const auto held = with_shortcuts();
  start_with(rig, held);
  auto taken = hotkey::parse_hotkey("Alt+K");
  ASSERT_TRUE(taken);
  rig.shell.sim_shortcuts().take_by_other_client(*taken);
  auto r = rig.call("set_hotkey", {{"hotkey", "Alt+K"}});
  ASSERT_TRUE(r && !*r);
  EXPECT_TRUE(r->error().starts_with("Failed to register hotkey: Failed to register shortcut: ")) << r->error();
  EXPECT_EQ(codes(rig), (std::vector<std::string>{"KeyR", "KeyT", "KeyP"}));
  EXPECT_EQ(rig.app().read_settings(), held);

  auto unparsable = rig.call("set_hotkey", {{"hotkey", "Alt+Nope+"}});
  ASSERT_TRUE(unparsable && !*unparsable);
  EXPECT_TRUE(unparsable->error().starts_with("Failed to register hotkey: Failed to parse hotkey")) << unparsable->error();
  EXPECT_EQ(codes(rig), (std::vector<std::string>{"KeyR", "KeyT", "KeyP"}));
}

}  // namespace
}  // namespace qv::test
