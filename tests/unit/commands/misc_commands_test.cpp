// The small commands: text injection on request with its size limit, the
// caret as a two-number list, the pages' log lines, launch at login.
#include <gtest/gtest.h>

#include "command_rig.hpp"
#include "support/log_capture.hpp"

namespace qv::test {
namespace {

using commands::Args;

TEST(InjectText, TypesUpToTheLimitAndRefusesOneByteMore) {
  CommandRig rig;
  const std::string limit(100'000, 'a');
  ASSERT_TRUE(rig.call("inject_text", {{"text", limit}})->has_value());
  ASSERT_EQ(rig.typed.size(), 1u);
  EXPECT_EQ(rig.typed[0].size(), 100'000u);

  auto over = rig.call("inject_text", {{"text", limit + "b"}});
  ASSERT_TRUE(over && !*over);
  EXPECT_EQ(over->error(), "Text too long for injection (100001 bytes, max 100000)");
  // Counted in bytes: 50 001 two-byte characters are 100 002 bytes.
  std::string wide;
  for (int i = 0; i < 50'001; ++i) wide += "é";
  EXPECT_EQ(rig.call("inject_text", {{"text", wide}})->error(),
            "Text too long for injection (100002 bytes, max 100000)");

  ASSERT_TRUE(rig.call("inject_text", {{"text", ""}})->has_value());
  EXPECT_EQ(rig.typed.size(), 1u);

  rig.deps.voice.inject_text = [](std::string_view) -> Result<void> {
    return std::unexpected(AppError(InjectionError{InjectionError::Kind::NoFocusedElement, ""}));
  };
  auto failed = rig.call("inject_text", {{"text", "x"}});
  ASSERT_TRUE(failed && !*failed);
  EXPECT_FALSE(failed->error().empty());
}

TEST(GetCaretPosition, AnswersAListOfTwoNumbersOrTheError) {
  CommandRig rig;
  EXPECT_EQ(rig.call("get_caret_position")->error(), "Could not determine cursor position");
  rig.deps.voice.caret_position = [] { return std::optional<platform::Point>(platform::Point{12.5, 340}); };
  auto r = rig.call("get_caret_position");
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->dump(), "[12.5,340.0]");
}

// The settings page shows why the touchpad trigger cannot work from this answer.
TEST(CheckTouchpadAccess, AnswersWhatTheTouchSourceFinds) {
  using platform::TouchError;
  using Found = std::expected<int, platform::TouchFailure>;
  const std::pair<Found, const char*> cases[] = {
      {Found(1), "available"},
      {std::unexpected(platform::TouchFailure{TouchError::NoTouchpad, "no touchpad in /dev/input"}), "no_touchpad"},
      {std::unexpected(platform::TouchFailure{TouchError::NoAccess, "cannot read /dev/input/event*"}), "no_access"},
      {std::unexpected(platform::TouchFailure{TouchError::Failed, "no pipe"}), "failed"},
  };
  for (const auto& [found, answer] : cases) {
    CommandRig rig;
    rig.deps.voice.touchpad_probe = [found] { return found; };
    auto r = rig.call("check_touchpad_access");
    ASSERT_TRUE(r && *r) << answer;
    EXPECT_EQ(**r, answer);
  }
  CommandRig without;
  EXPECT_EQ(without.call("check_touchpad_access")->error(), commands::kNoVoiceInput);
}

TEST(LogFrontend, KeepsAPageLineOnOneLineAndCapsIt) {
  LogCapture logs;
  CommandRig rig;
  ASSERT_TRUE(rig.call("log_frontend", {{"message", "ok\n2026-01-01 [ERROR] forged\r"}})->has_value());
  EXPECT_TRUE(logs.line_contains("[Frontend] ok\\n2026-01-01 [ERROR] forged\\r"));
  // A multi-byte character at the cut is not split.
  ASSERT_TRUE(rig.call("log_frontend", {{"message", std::string(4095, 'x') + "é" + std::string(10'000, 'y')}}));
  EXPECT_TRUE(logs.has(log::Level::Info, "[Frontend] " + std::string(4095, 'x') + "…"));
}

TEST(LaunchAtLogin, SwitchesTheLoginItemAndReportsItsErrors) {
  LogCapture logs;
  CommandRig rig;
  ASSERT_TRUE(rig.call("set_launch_at_login", {{"enabled", true}})->has_value());
  EXPECT_EQ(**rig.call("get_launch_at_login"), true);
  EXPECT_TRUE(logs.has(log::Level::Info, "Autostart enabled"));
  rig.shell.sim_autostart().fail_with("read-only home");
  EXPECT_EQ(rig.call("set_launch_at_login", {{"enabled", false}})->error(),
            "Failed to disable autostart: read-only home");
  EXPECT_EQ(rig.call("get_launch_at_login")->error(), "Failed to check autostart: read-only home");
  // The setting itself is the settings command's.
  EXPECT_FALSE(rig.app().read_settings().launch_at_login);
}

TEST(NotYetAvailable, WithoutTheirSubsystemCommandsAnswerNotAvailable) {
  CommandRig rig;
  for (const char* name : {"check_for_update", "restart_app", "get_update_device_id"})
    EXPECT_EQ(rig.call(name)->error(), "not available") << name;
  EXPECT_EQ(rig.call("process_selected_text", {{"action", "polish"}})->error(), "not available");
}

// The update rows go through the table like every other command: its
// argument texts, its exception guard, the blocking pool for the network.
TEST(UpdateCommands, ServedThroughTheTableWithItsArgumentTextsAndGuard) {
  CommandRig rig;
  std::vector<std::int64_t> sent_to;
  rig.deps.updates = commands::UpdatePorts{
      .check_for_update = []() -> std::expected<nlohmann::ordered_json, std::string> { throw std::runtime_error("boom"); },
      .download_and_install =
          [](std::function<void(const nlohmann::ordered_json&)> send) -> std::expected<void, std::string> {
        send({{"event", "Started"}});
        return std::unexpected(std::string("No pending update available"));
      },
      .restart = [] {},
      .device_id = [] { return std::string("0123456789abcdef"); },
  };
  EXPECT_EQ(rig.call("check_for_update")->error(), "command check_for_update failed: boom");
  EXPECT_EQ(rig.last_answer_count, 1);
  EXPECT_EQ(rig.call("download_and_install_update")->error(),
            "invalid args `onEvent` for command `download_and_install_update`: command download_and_install_update "
            "missing required key onEvent");
  EXPECT_EQ(rig.call("download_and_install_update", {{"onEvent", 7}})->error(),
            "invalid args `onEvent` for command `download_and_install_update`: expected a channel");
  EXPECT_EQ(rig.call("download_and_install_update", {{"onEvent", Args::object()}}, "main", true)->error(),
            "command download_and_install_update expected a value for key onEvent but the IPC call used a bytes "
            "payload");
  EXPECT_EQ(rig.call("download_and_install_update", {{"onEvent", {{"__qvChannel", 3}}}})->error(),
            "No pending update available");
  const auto& messages = rig.shell.sim_window("main")->channel_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, 3);
  EXPECT_EQ(messages[0].second["event"], "Started");
  EXPECT_EQ(**rig.call("get_update_device_id"), "0123456789abcdef");
  EXPECT_EQ(rig.call("restart_app", Args::object(), "overlay")->error(),
            "restart_app is only available to the main window");
}

}  // namespace
}  // namespace qv::test
