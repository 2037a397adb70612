#include "app/handlers.hpp"

#include <gtest/gtest.h>

#include "helpers.hpp"

#include "platform/sim/sim_shell.hpp"
#include "support/log_capture.hpp"

namespace qv::app {
namespace {

using platform::ButtonState;
using platform::MouseButton;

struct HandlersFixture : ::testing::Test {
  platform::sim::SimShell shell;
  void SetUp() override {
    platform::ShellConfig cfg;
    cfg.deep_link_scheme = "quillvox";
    cfg.windows = {testing_helpers::hidden_window("main"), testing_helpers::hidden_window("overlay")};
    platform::ShellHooks hooks;
    hooks.on_window_event = on_window_event;
    hooks.on_second_instance = on_second_instance;
    ASSERT_TRUE(shell.start(cfg, std::move(hooks)));
    platform::TraySpec tray;
    tray.on_menu = [this](std::string_view id) { on_tray_menu_event(shell, id); };
    tray.on_icon = [this](const platform::TrayIconEvent& e) { on_tray_icon_event(shell, e); };
    ASSERT_TRUE(shell.create_tray(std::move(tray)));
  }
  platform::sim::SimWindow& main() { return *shell.sim_window("main"); }
};

TEST_F(HandlersFixture, CloseHidesEitherWindowAndTrayShowBringsMainBack) {
  ASSERT_TRUE(main().show());
  test::LogCapture logs;
  EXPECT_FALSE(shell.request_close("main"));
  EXPECT_FALSE(main().is_visible());
  ASSERT_TRUE(shell.sim_window("overlay")->show());
  EXPECT_FALSE(shell.request_close("overlay"));
  EXPECT_FALSE(shell.sim_window("overlay")->is_visible());
  EXPECT_EQ(logs.count("Window close requested — hidden to tray instead of quitting"), 2);
  EXPECT_FALSE(shell.exit_code());

  shell.click_tray_menu("show");
  EXPECT_TRUE(main().is_visible());
  EXPECT_TRUE(main().focused());
}

TEST_F(HandlersFixture, TrayMenuItems) {
  shell.click_tray_menu("sep");
  shell.click_tray_menu("unknown");
  EXPECT_FALSE(main().is_visible());
  EXPECT_TRUE(main().events().empty());
  EXPECT_FALSE(shell.exit_code());

  shell.click_tray_menu("settings");
  EXPECT_TRUE(main().is_visible());
  EXPECT_TRUE(main().focused());
  ASSERT_EQ(main().events().size(), 1u);
  EXPECT_EQ(main().events()[0].first, "open_settings");
  EXPECT_TRUE(main().events()[0].second.is_null());
  EXPECT_TRUE(shell.sim_window("overlay")->events().empty());

  shell.click_tray_menu("quit");
  EXPECT_EQ(shell.exit_code(), 0);
}

TEST_F(HandlersFixture, OnlyReleasedLeftClickShowsMain) {
  shell.click_tray_icon(MouseButton::Left, ButtonState::Down);
  shell.click_tray_icon(MouseButton::Right, ButtonState::Up);
  shell.click_tray_icon(MouseButton::Middle, ButtonState::Up);
  EXPECT_FALSE(main().is_visible());
  shell.click_tray_icon(MouseButton::Left, ButtonState::Up);
  EXPECT_TRUE(main().is_visible());
  EXPECT_TRUE(main().focused());
}

TEST_F(HandlersFixture, SecondLaunchBringsMainForwardWithoutSecondTray) {
  main().minimize();
  test::LogCapture logs;
  shell.launch_second({"quillvox", "--anything"}, "/tmp");
  EXPECT_TRUE(main().is_visible());
  EXPECT_FALSE(main().is_minimized());
  EXPECT_TRUE(main().focused());
  EXPECT_EQ(shell.tray_count(), 1);
  EXPECT_TRUE(logs.has(log::Level::Info, "Second-instance launch attempt — bringing main window forward"));
}

TEST_F(HandlersFixture, FailedShowIsIgnored) {
  main().fail_operations(true);
  shell.click_tray_menu("show");
  shell.launch_second({"quillvox"});
  EXPECT_FALSE(main().is_visible());
  EXPECT_FALSE(shell.exit_code());
}

}  // namespace
}  // namespace qv::app
