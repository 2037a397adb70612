#include "app/setup.hpp"

#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "helpers.hpp"

#include "app/overlay_window.hpp"
#include "app/tray.hpp"
#include "platform/sim/sim_shell.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace qv::app {
namespace {

using platform::sim::SimShell;

std::vector<std::uint8_t> tray_png() {
  auto text = test::read_file(std::filesystem::path(QV_SOURCE_DIR) / "packaging/linux/icons/tray.png");
  return {text.begin(), text.end()};
}

struct SetupFixture : ::testing::Test {
  SimShell shell;
  std::vector<std::string> calls;
  SetupServices services;
  std::vector<std::uint8_t> png = tray_png();
  SetupInput input;

  void SetUp() override {
    services.add_updater = [this](platform::Shell&) { calls.push_back("updater"); };
    services.create_state = [this](const config::Settings&) { calls.push_back("state"); };
    services.spawn_connection_manager = [this] { calls.push_back("connection_manager"); };
    services.spawn_update_task = [this] { calls.push_back("update_task"); };
    services.convert_overlay_panel = [this](platform::Window& w) { calls.push_back("panel:" + w.label()); };
    services.start_typing_monitor = [this] { calls.push_back("typing_monitor"); };
    services.set_input_trigger_activity = [this](bool on) { calls.push_back(on ? "trigger:on" : "trigger:off"); };
    services.start_mouse_monitor = [this] { calls.push_back("mouse_monitor"); };
    services.start_touchpad_monitor = [this] { calls.push_back("touchpad_monitor"); };
    input.keyboard_hotkey = "CommandOrControl+Shift+Space";
    input.tray_icon_png = png;
  }
  platform::Status start(std::vector<platform::WindowSpec> windows = {testing_helpers::hidden_window("main")}) {
    platform::ShellConfig cfg;
    cfg.deep_link_scheme = "quillvox";
    cfg.windows = std::move(windows);
    platform::ShellHooks hooks;
    hooks.setup = [this](platform::Shell& s) { return setup_app(s, input, services); };
    return shell.start(cfg, std::move(hooks));
  }
};

TEST_F(SetupFixture, RunsEveryStepInOrderAndLogsSuccess) {
  test::LogCapture logs;
  ASSERT_TRUE(start());
  EXPECT_EQ(calls, (std::vector<std::string>{"updater", "state", "connection_manager", "update_task", "panel:overlay",
                                             "typing_monitor", "trigger:on", "mouse_monitor", "touchpad_monitor"}));
  auto recs = logs.records();
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(recs.back().message, "Quillvox initialized successfully");
  EXPECT_TRUE(logs.has(log::Level::Info, "Global hotkey registered: CommandOrControl+Shift+Space"));
  EXPECT_TRUE(logs.has(log::Level::Info, "Overlay window pre-created (hidden)"));

  // The tray: one, with the fixed model and the decoded 44 x 44 icon.
  ASSERT_EQ(shell.tray_count(), 1);
  const auto* tray = shell.tray();
  EXPECT_EQ(tray->tooltip, "Quillvox");
  EXPECT_EQ(tray->icon.width, 44u);
  EXPECT_EQ(tray->icon.height, 44u);
  EXPECT_EQ(tray->icon.rgba.size(), 44u * 44u * 4u);
  ASSERT_EQ(tray->menu.size(), 4u);
  EXPECT_EQ(tray->menu[0], (platform::TrayItem{"show", "Show Window", true}));
  EXPECT_EQ(tray->menu[1], (platform::TrayItem{"settings", "Settings", true}));
  EXPECT_EQ(tray->menu[2].id, "sep");
  EXPECT_EQ(tray->menu[2].label, "────────────");
  EXPECT_EQ(tray->menu[2].label.size(), 36u);  // twelve three-byte U+2500
  EXPECT_FALSE(tray->menu[2].enabled);
  EXPECT_EQ(tray->menu[3], (platform::TrayItem{"quit", "Quit Quillvox", true}));

  // The overlay: hidden, 720 x 160, "/overlay", placed on its 1920 x 1080 monitor.
  auto* overlay = shell.sim_window("overlay");
  ASSERT_NE(overlay, nullptr);
  EXPECT_FALSE(overlay->is_visible());
  EXPECT_EQ(overlay->spec().url, "/overlay");
  EXPECT_EQ(overlay->spec().title, "Quillvox Overlay");
  EXPECT_EQ(overlay->size(), (std::pair<double, double>{720, 160}));
  ASSERT_TRUE(overlay->position());
  EXPECT_DOUBLE_EQ(overlay->position()->first, 600);
  EXPECT_DOUBLE_EQ(overlay->position()->second, 1080 * 0.78 - 80);
  EXPECT_FALSE(shell.sim_window("main")->is_visible());
}

TEST_F(SetupFixture, ShortcutsRegisteredOnlyWhenPresentAndFailuresDoNotStop) {
  input.keyboard_hotkey.reset();  // keyboard trigger disabled
  input.settings.translate_hotkey = "";
  input.settings.polish_hotkey = "Ctrl+Alt";
  test::LogCapture logs;
  ASSERT_TRUE(start());
  EXPECT_TRUE(shell.sim_shortcuts().registered().empty());
  EXPECT_FALSE(logs.contains("Global hotkey"));
  EXPECT_FALSE(logs.contains("ranslate hotkey"));
  EXPECT_TRUE(logs.has(log::Level::Error, "Failed to register polish hotkey 'Ctrl+Alt': Failed to parse hotkey: Ctrl+Alt"));
  EXPECT_EQ(logs.records().back().message, "Quillvox initialized successfully");
}

TEST_F(SetupFixture, TranslateAndPolishRegisteredWithoutRecordingShortcut) {
  input.keyboard_hotkey.reset();
  input.settings.translate_hotkey = "Alt+T";
  input.settings.polish_hotkey = "Alt+P";
  test::LogCapture logs;
  ASSERT_TRUE(start());
  EXPECT_EQ(shell.sim_shortcuts().registered().size(), 2u);
  EXPECT_TRUE(logs.has(log::Level::Info, "Translate hotkey registered: Alt+T"));
  EXPECT_TRUE(logs.has(log::Level::Info, "Polish hotkey registered: Alt+P"));
}

TEST_F(SetupFixture, TakenRecordingShortcutIsAnErrorLineOnly) {
  shell.sim_shortcuts().take_by_other_client(platform::Shortcut{platform::kControl | platform::kShift, "Space"});
  input.settings.translate_hotkey = "Ctrl+Shift+Space";  // same combination: refused as well
  test::LogCapture logs;
  ASSERT_TRUE(start());
  EXPECT_TRUE(logs.contains("Failed to register global hotkey: Failed to register shortcut: combination grabbed"));
  EXPECT_TRUE(logs.contains("Failed to register translate hotkey 'Ctrl+Shift+Space': Failed to register shortcut:"));
}

TEST_F(SetupFixture, TriggerAssertionFollowsGestureTriggers) {
  input.settings.voice_input_trigger.mouse = config::MouseTrigger::Disabled;
  input.settings.voice_input_trigger.touchpad = config::TouchpadTrigger::Disabled;
  ASSERT_TRUE(start());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "trigger:off"), calls.end());
}

TEST_F(SetupFixture, CorruptTrayIconStopsTheStart) {
  const std::vector<std::uint8_t> not_png{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
  input.tray_icon_png = not_png;
  auto r = start();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to read tray icon PNG header");
  EXPECT_EQ(shell.tray_count(), 0);

  // A valid signature and header but cut-off image data.
  std::vector<std::uint8_t> truncated(png.begin(), png.end() - 200);
  EXPECT_EQ(decode_tray_icon(truncated).error(), "Failed to decode tray icon PNG");
}

TEST_F(SetupFixture, TrayThatCannotBeShownOnlyWarns) {
  test::LogCapture logs;
  shell.fail_tray_creation("cannot write the tray icon: /run/user/1000/quillvox/tray.png.new: No space left on device");
  ASSERT_TRUE(start());
  EXPECT_TRUE(logs.has(log::Level::Warn, "Tray icon not shown: cannot write the tray icon: "
                                         "/run/user/1000/quillvox/tray.png.new: No space left on device"));
  EXPECT_NE(std::find(calls.begin(), calls.end(), "touchpad_monitor"), calls.end());
  EXPECT_NE(shell.sim_window("overlay"), nullptr);
}

TEST_F(SetupFixture, MissingMainWindowStopsTheStart) {
  test::LogCapture logs;
  auto r = start({});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to get main window");
  EXPECT_EQ(shell.sim_window("overlay"), nullptr);
  EXPECT_FALSE(logs.contains("Quillvox initialized successfully"));
}

TEST_F(SetupFixture, OverlayCreationFailureEndsSetup) {
  // The main window exists (declared); creating the overlay fails.
  platform::ShellConfig cfg;
  cfg.windows = {testing_helpers::hidden_window("main")};
  ASSERT_TRUE(shell.start(cfg, {}));
  shell.fail_window_creation("no display");
  auto r = setup_app(shell, input, services);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no display");
}

TEST(OverlayPosition, CentredLowOnItsOwnMonitor) {
  struct Case {
    platform::MonitorInfo m;
    double x, y;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080, 2.0}, 120, 540 * 0.78 - 80},
      {{0, 0, 1280, 800, 1.0}, 280, 800 * 0.78 - 80},
      // A second monitor right of the first: its origin is added.
      {{1920, 0, 2560, 1440, 1.0}, 1920 + 920, 1440 * 0.78 - 80},
      {{3840, 200, 3840, 2160, 2.0}, 1920 + 600, 100 + 1080 * 0.78 - 80},
  };
  for (const auto& c : cases) {
    const auto at = overlay::overlay_position(overlay::monitor_logical_frame(c.m));
    EXPECT_DOUBLE_EQ(at.x, c.x);
    EXPECT_DOUBLE_EQ(at.y, c.y);
  }
}

TEST(OverlayCentre, PixelsScaledByTheMonitorOrByTwoWhenUnknown) {
  const platform::Rect frame{200, 1400, 1440, 320};
  EXPECT_EQ(overlay_centre(frame, platform::MonitorInfo{0, 0, 2560, 1600, 1.0}), (platform::Point{920, 1560}));
  EXPECT_EQ(overlay_centre(frame, std::nullopt), (platform::Point{460, 780}));
}

TEST_F(SetupFixture, OverlayKeepsDefaultPositionWithoutMonitor) {
  shell.set_default_monitor(std::nullopt);
  test::LogCapture logs;
  ASSERT_TRUE(start());
  EXPECT_FALSE(shell.sim_window("overlay")->position());
  EXPECT_TRUE(logs.has(log::Level::Info, "Overlay window pre-created (hidden)"));
}

}  // namespace
}  // namespace qv::app
