#include "config/settings_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "build_paths.hpp"
#include "config/settings_decode.hpp"
#include "config/settings_encode.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace qv::config {
namespace {

using log::Level;

std::string fixture(const std::string& name) {
  return test::read_file(std::string(QV_TEST_FIXTURES) + "/settings/" + name);
}

class SettingsFile : public ::testing::Test {
 protected:
  SettingsFile() { paths_.config_home = dir_.path(); }

  fs::path current() const { return dir_.path() / "Quillvox" / "settings.json"; }
  fs::path legacy() const { return dir_.path() / "Murmelin" / "settings.json"; }
  std::vector<fs::path> kept_copies() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(current().parent_path())) {
      if (e.path().filename().string().starts_with("settings.json.invalid-")) out.push_back(e.path());
    }
    return out;
  }
  // Every entry of the Quillvox folder, to prove nothing else was written.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(current().parent_path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  nlohmann::ordered_json saved_json() const { return nlohmann::ordered_json::parse(test::read_file(current())); }

  test::TempDir dir_;
  env::Paths paths_;
  test::LogCapture logs_;
};

TEST_F(SettingsFile, NoFileGivesDefaultsAndWritesNothing) {
  Settings s = load_settings(paths_);
  EXPECT_EQ(s, Settings{});
  EXPECT_TRUE(logs_.has(Level::Info, "Using default settings"));
  EXPECT_TRUE(fs::is_directory(current().parent_path()));
  EXPECT_TRUE(folder_entries().empty());
  EXPECT_EQ(fs::status(current().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(SettingsFile, MinimalFileIsMigratedAndResaved) {
  test::write_file(current(), fixture("minimal.json"));
  Settings s = load_settings(paths_);
  EXPECT_EQ(s.language, "de-DE");
  EXPECT_EQ(s.injection_method, InjectionMethod::Clipboard);
  EXPECT_EQ(s.voice_input_trigger.keyboard.hotkey, "Alt+Space");  // copied from the old hotkey
  EXPECT_EQ(s.hotkey, "Alt+Space");
  EXPECT_EQ(s.mic_preferences, (std::vector<MicPreference>{{kSystemDefaultDeviceId, true}}));
  EXPECT_TRUE(logs_.has(Level::Info, "Migrated audio_device_id → mic_preferences (1 entries)"));
  EXPECT_TRUE(logs_.has(Level::Info, "Settings saved to " + current().string()));
  EXPECT_TRUE(logs_.has(Level::Info, "Loaded settings from " + current().string()));
  auto saved = saved_json();
  EXPECT_EQ(saved.size(), 34u);
  EXPECT_EQ(saved["voice_input_trigger"]["keyboard"]["hotkey"], "Alt+Space");
  for (const auto& r : logs_.records()) EXPECT_EQ(r.target, "murmelin_lib::commands") << r.message;
}

TEST_F(SettingsFile, LegacyFileIsReadMigratedAndSavedToTheNewPlace) {
  const std::string legacy_text = fixture("legacy_device.json");
  test::write_file(legacy(), legacy_text);
  Settings s = load_settings(paths_);
  EXPECT_EQ(s.mic_preferences, (std::vector<MicPreference>{{"USB Mic", true}, {kSystemDefaultDeviceId, true}}));
  EXPECT_FALSE(s.audio_device_id.has_value());
  EXPECT_EQ(s.voice_input_animation_mode, VoiceInputAnimationMode::SingleLine);
  EXPECT_EQ(s.voice_input_trigger.mouse, MouseTrigger::MiddleButtonPress);
  EXPECT_TRUE(logs_.has(Level::Info, "Migrated audio_device_id → mic_preferences (2 entries)"));
  EXPECT_TRUE(logs_.has(Level::Info, "Loaded settings from legacy path " + legacy().string() + " and migrated to " +
                                         current().string()));
  auto saved = saved_json();
  EXPECT_FALSE(saved.contains("audio_device_id"));
  EXPECT_FALSE(saved.contains("server_url"));
  EXPECT_FALSE(saved.contains("enable_animation"));
  EXPECT_EQ(saved["voice_input_animation_mode"], "single_line");
  EXPECT_EQ(saved["voice_input_trigger"]["mouse"], "middle_button_press");
  EXPECT_EQ(test::read_file(legacy()), legacy_text);
}

TEST_F(SettingsFile, CurrentFileWinsOverLegacyAndIsNotRewritten) {
  Settings mine;
  mine.theme = "light";
  mine.voice_input_trigger.mouse = MouseTrigger::SideButton1Press;
  const std::string text = *settings_to_file_text(mine);
  test::write_file(current(), text);
  test::write_file(legacy(), fixture("minimal.json"));
  const auto before = fs::last_write_time(current());
  Settings s = load_settings(paths_);
  EXPECT_EQ(s, mine);
  EXPECT_EQ(logs_.count("Settings saved to " + current().string()), 0);
  EXPECT_TRUE(logs_.has(Level::Info, "Loaded settings from " + current().string()));
  EXPECT_EQ(test::read_file(current()), text);
  EXPECT_EQ(fs::last_write_time(current()), before);
}

TEST_F(SettingsFile, LegacyTouchpadNameIsRewritten) {
  test::write_file(current(), fixture("touchpad_tap.json"));
  Settings s = load_settings(paths_);
  EXPECT_EQ(s.voice_input_trigger.touchpad, TouchpadTrigger::FourFingerPress);
  EXPECT_TRUE(s.mic_preferences.empty());  // an empty list is kept, not migrated
  EXPECT_EQ(saved_json()["voice_input_trigger"]["touchpad"], "four_finger_press");
}

TEST_F(SettingsFile, UnusableFileIsKeptAsideAndLeftUntouched) {
  struct Case {
    std::string content;
    std::string warning;
  };
  const Case cases[] = {
      {fixture("truncated.json"), "Failed to parse settings file: "},
      {fixture("missing_ui_language.json"), "Failed to parse settings file: missing field `ui_language`"},
      {"[1]", "Failed to parse settings file: invalid type: sequence, expected struct Settings"},
      {"{\"theme\":\"\xff\"}", "Failed to read settings file: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    fs::remove_all(current().parent_path());
    logs_.clear();
    test::write_file(current(), c.content);
    Settings s = load_settings(paths_);
    EXPECT_EQ(s, Settings{});
    EXPECT_TRUE(logs_.contains(c.warning)) << c.warning;
    EXPECT_TRUE(logs_.has(Level::Info, "Using default settings"));
    EXPECT_EQ(test::read_file(current()), c.content);
    auto copies = kept_copies();
    ASSERT_EQ(copies.size(), 1u) << c.warning;
    EXPECT_EQ(test::read_file(copies[0]), c.content);
    EXPECT_EQ(fs::status(copies[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(logs_.has(Level::Warn, "Kept a copy of the unusable settings file at " + copies[0].string()));
    EXPECT_EQ(folder_entries().size(), 2u);
  }
}

// A hand-edited file broken inside the key's text must not put the key into the log.
TEST_F(SettingsFile, SyntaxErrorNearTheApiKeyKeepsTheKeyOutOfTheLog) {
  const std::string secret = "sk-live-0123456789";
  for (const std::string& text : {"{\"language\":\"en\",\"api_key\":\"" + secret,
                                  "{\"api_key\":\"" + secret + "\n\"}",
                                  "{\"api_key\":\"" + secret + "\\q\"}"}) {
    fs::remove_all(current().parent_path());
    logs_.clear();
    test::write_file(current(), text);
    EXPECT_EQ(load_settings(paths_), Settings{});
    EXPECT_TRUE(logs_.contains("Failed to parse settings file: ")) << text;
    for (const auto& r : logs_.records()) EXPECT_EQ(r.message.find(secret), std::string::npos) << r.message;
  }
}

TEST_F(SettingsFile, UnreadableFileGivesDefaults) {
  fs::create_directories(current());  // a folder where the file should be
  test::write_file(current() / "inside", "kept");
  Settings s = load_settings(paths_);
  EXPECT_EQ(s, Settings{});
  EXPECT_TRUE(logs_.has(Level::Warn, "Failed to read settings file: Is a directory (os error 21)"));
  EXPECT_TRUE(logs_.has(Level::Info, "Using default settings"));
  // What could not be read is moved aside whole, so the next save neither
  // replaces it nor fails on it.
  auto copies = kept_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(test::read_file(copies[0] / "inside"), "kept");
  EXPECT_TRUE(logs_.has(Level::Warn, "Kept the unusable settings file at " + copies[0].string()));
  EXPECT_TRUE(save_settings(s, paths_).has_value());
}

TEST_F(SettingsFile, SaveWritesTheFileFormOwnerOnly) {
  const mode_t old_mask = ::umask(0);
  auto r = save_settings(Settings{}, paths_);
  ::umask(old_mask);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(test::read_file(current()), fixture("golden_default.json"));
  EXPECT_EQ(fs::status(current()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"settings.json"});
  EXPECT_TRUE(logs_.has(Level::Info, "Settings saved to " + current().string()));
}

TEST_F(SettingsFile, SaveIntoABlockedFolderReportsTheSystemError) {
  test::write_file(dir_.path() / "Quillvox", "not a folder");
  auto r = save_settings(Settings{}, paths_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Failed to write settings file: Not a directory (os error 20)");
}

TEST_F(SettingsFile, ConcurrentSavesAlwaysLeaveACompleteFile) {
  Settings a, b;
  a.theme = std::string(5000, 'a');
  b.theme = "b";
  ASSERT_TRUE(save_settings(a, paths_).has_value());
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  std::thread reader([&] {
    while (!done) {
      auto parsed = decode_settings_text(test::read_file(current()));
      if (!parsed || (parsed->theme != a.theme && parsed->theme != b.theme)) ++bad_reads;
    }
  });
  auto writer = [&](const Settings& s) {
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(save_settings(s, paths_).has_value());
  };
  std::thread t1(writer, std::cref(a)), t2(writer, std::cref(b));
  t1.join();
  t2.join();
  done = true;
  reader.join();
  EXPECT_EQ(bad_reads.load(), 0);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"settings.json"});  // no temporary files left
}

TEST(SettingsPath, UnknownSupportFolderFallsBackToTheWorkingFolder) {
  env::Paths none;
  EXPECT_EQ(legacy_settings_path(none), fs::path("./Murmelin/settings.json"));
}

}  // namespace
}  // namespace qv::config
