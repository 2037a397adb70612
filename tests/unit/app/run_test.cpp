#include "app/run.hpp"

#include <gtest/gtest.h>

#include "platform/sim/sim_audio.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_power_assertions.hpp"
#include "platform/sim/sim_shell.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/text_fixture.hpp"

namespace qv::app {
namespace {

RunOptions options_for(const test::TempDir& dir, config::Settings settings = {}) {
  RunOptions o;
  o.paths.home = dir.path();
  o.paths.data_home = dir.path() / "data";
  o.load_settings = [settings](const env::Paths&) { return settings; };
  return o;
}

TEST(Run, StartsWithTheDeclaredMainWindowAndQuitsFromTheTray) {
  test::TempDir dir;
  platform::sim::SimShell shell;
  shell.set_script([](platform::sim::SimShell& s) {
    auto* main = s.sim_window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(main->is_visible());
    EXPECT_TRUE(main->spec().centered);
    EXPECT_EQ(main->spec().width, 920);
    EXPECT_EQ(main->spec().min_width, 760);
    s.click_tray_menu("quit");
  });
  test::LogCapture logs;
  EXPECT_EQ(run_with(shell, options_for(dir)), 0);
  EXPECT_EQ(shell.exit_code(), 0);
  EXPECT_EQ(shell.window_labels(), (std::vector<std::string>{"main", "overlay"}));
  EXPECT_TRUE(logs.has(log::Level::Info, "Quillvox initialized successfully"));
  EXPECT_TRUE(logs.has(log::Level::Info, "Global hotkey registered: CommandOrControl+Shift+Space"));
}

TEST(Run, DisabledKeyboardTriggerRegistersNoRecordingShortcut) {
  test::TempDir dir;
  config::Settings s;
  s.voice_input_trigger.keyboard.mode = config::KeyboardTriggerMode::Disabled;
  s.translate_hotkey = "Alt+T";
  platform::sim::SimShell shell;
  EXPECT_EQ(run_with(shell, options_for(dir, s)), 0);
  ASSERT_EQ(shell.sim_shortcuts().registered().size(), 1u);
  EXPECT_EQ(shell.sim_shortcuts().registered()[0].code, "KeyT");
}

TEST(Run, SetupFailureStopsTheStartWithItsMessage) {
  test::TempDir dir;
  auto o = options_for(dir);
  o.tray_icon_png = std::vector<std::uint8_t>{1, 2, 3};
  platform::sim::SimShell shell;
  test::LogCapture logs;
  EXPECT_EQ(run_with(shell, std::move(o)), 1);
  EXPECT_TRUE(logs.has(log::Level::Error, "error while running Quillvox: Failed to read tray icon PNG header"));
}

TEST(Run, DeepLinkFromSecondLaunchReachesThePages) {
  test::TempDir dir;
  platform::sim::SimShell shell;
  shell.set_script([](platform::sim::SimShell& s) {
    s.launch_second({"quillvox", "quillvox://auth/callback?token=abc.def.ghi-0123456789"});
  });
  EXPECT_EQ(run_with(shell, options_for(dir)), 0);
  auto* main = shell.sim_window("main");
  EXPECT_TRUE(main->is_visible());
  bool got = false;
  for (auto& [name, payload] : main->events()) got |= name == "auth_callback" && payload == "abc.def.ghi-0123456789";
  EXPECT_TRUE(got);
}

TEST(Run, PagesSeeTheVersionAndTheStore) {
  test::TempDir dir;
  platform::sim::SimShell shell;
  shell.set_script([](platform::sim::SimShell& s) {
    EXPECT_EQ(s.page_request("main", "shell:app_version", {})->value(), "1.0.0-beta.17");
    EXPECT_TRUE(*s.page_request("main", "shell:store_set", {{"path", "auth.json"}, {"key", "k"}, {"value", 2}}));
    EXPECT_TRUE(*s.page_request("main", "shell:store_save", {{"path", "auth.json"}}));
  });
  EXPECT_EQ(run_with(shell, options_for(dir)), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "com.murmelin.app" / "auth.json"));
}

}  // namespace
}  // namespace qv::app

namespace qv::app {
namespace {

TEST(Run, LoadsTheSettingsFileOfTheUser) {
  test::TempDir dir;
  test::write_file(dir / "config" / "Quillvox" / "settings.json", R"({
  "hotkey": "Alt+R",
  "language": "en-US", "model": "whisper-1", "enable_correction": true, "injection_method": "Auto",
  "auto_inject": true, "play_sounds": true, "show_floating_window": true, "ui_language": "en",
  "voice_input_trigger": {"keyboard": {"mode": "hotkey", "hotkey": "Alt+R"}, "mouse": "disabled", "touchpad": "disabled"}
})");
  RunOptions o;
  o.paths.home = dir.path();
  o.paths.config_home = dir.path() / "config";
  o.paths.data_home = dir.path() / "data";
  platform::sim::SimShell shell;
  test::LogCapture logs;
  EXPECT_EQ(run_with(shell, std::move(o)), 0);
  EXPECT_TRUE(logs.has(log::Level::Info, "Global hotkey registered: Alt+R"));
}

}  // namespace
}  // namespace qv::app

namespace qv::app {
namespace {

// The program on the simulated desktop with silent microphones and none of
// them the default: a start's microphone check listens to each in turn.
struct SilentMicrophones {
  explicit SilentMicrophones(const test::TempDir& dir) : options(options_for(dir)) {
    desktop.add_app(100, "Editor", "");
    desktop.front_pid = 100;
    for (int i = 1; i <= 5; ++i) {
      platform::sim::SimMicSpec spec;
      spec.name = "Silent Mic " + std::to_string(i);
      mic.add_device(std::move(spec));
    }
    options.power = &power;
    options.audio_input = &mic;
    options.desktop.emplace(platform::DesktopPorts{desktop, desktop, desktop, desktop, desktop.clock});
    options.voice.websocket_url = [] { return std::string("ws://127.0.0.1:9"); };
    options.voice.api_base_url = [] { return std::string("http://127.0.0.1:9"); };
    options.voice.collect_corrections = false;
  }

  platform::sim::SimDesktop desktop;
  platform::sim::SimAudioInput mic;
  platform::sim::SimPowerAssertions power;
  RunOptions options;
};

bool main_window_saw(platform::sim::SimShell& s, std::string_view event) {
  s.run_pending();
  for (const auto& [name, payload] : s.sim_window("main")->events())
    if (name == event) return true;
  return false;
}

// A quit while a start waits for the microphone check: the start's task ends
// with the runtime, while the voice input its guard belongs to is still
// there, and the microphone the check opened is closed.
TEST(Run, QuitWhileAStartWaitsForTheMicrophoneCheckClosesTheMicrophone) {
  test::TempDir dir;
  SilentMicrophones p(dir);
  platform::sim::SimShell shell;
  test::LogCapture logs;
  std::size_t held_before = 0;  // the trigger activity's
  shell.set_script([&](platform::sim::SimShell& s) {
    held_before = p.power.held();
    EXPECT_FALSE(s.page_request("main", "start_recording", {}).has_value());
    // The start gives its feedback and then waits for the check.
    ASSERT_TRUE(test::eventually([&] { return main_window_saw(s, "recording_started"); }, std::chrono::seconds(10)));
    ASSERT_FALSE(logs.contains("Mic self-check finalized")) << "the check ended before the quit";
    s.click_tray_menu("quit");
  });
  EXPECT_EQ(run_with(shell, std::move(p.options)), 0);
  EXPECT_EQ(p.mic.open_streams(), 0u);
  EXPECT_EQ(p.power.held(), held_before) << "the recording's power assertion stayed";
}

}  // namespace
}  // namespace qv::app
