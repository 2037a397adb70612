// The dispatcher's contract: table order and names, argument extraction with
// the bridge's texts, one answer per call whatever the body does, unknown
// names left to the bridge, and the per-window command lists.
#include <gtest/gtest.h>

#include <set>

#include "command_rig.hpp"
#include "support/log_capture.hpp"

namespace qv::test {
namespace {

using commands::Args;

// The thirty-seven of the pages and check_touchpad_access beside the accessibility checks.
TEST(CommandTable, HasTheThirtyEightNamesOnceEachInMatchOrder) {
  auto table = commands::command_table();
  ASSERT_EQ(table.size(), 38u);
  EXPECT_EQ(table.front().name, "start_recording");
  EXPECT_EQ(table[9].name, "check_touchpad_access");
  EXPECT_EQ(table[18].name, "inject_text");
  EXPECT_EQ(table[28].name, "update_auth_state");
  EXPECT_EQ(table.back().name, "get_update_device_id");
  std::set<std::string_view> names;
  for (auto& row : table) names.insert(row.name);
  EXPECT_EQ(names.size(), 38u);
}

struct ArgCase {
  const char* command;
  Args args;
  bool bytes;
  const char* error;
};

TEST(Dispatcher, ArgumentErrorsCarryTheBridgeTexts) {
  const ArgCase cases[] = {
      {"set_hotkey", Args::object(), false,
       "invalid args `hotkey` for command `set_hotkey`: command set_hotkey missing required key hotkey"},
      {"set_hotkey", {{"hotkey", nullptr}}, false,
       "invalid args `hotkey` for command `set_hotkey`: invalid type: null, expected a string"},
      {"set_hotkey", {{"hotkey", 5}}, false,
       "invalid args `hotkey` for command `set_hotkey`: invalid type: integer `5`, expected a string"},
      {"set_hotkey", {{"Hotkey", "Alt+R"}}, false,
       "invalid args `hotkey` for command `set_hotkey`: command set_hotkey missing required key hotkey"},
      {"set_hotkey", Args::object(), true,
       "command set_hotkey expected a value for key hotkey but the IPC call used a bytes payload"},
      {"update_auth_state", {{"isSignedIn", "yes"}}, false,
       "invalid args `isSignedIn` for command `update_auth_state`: invalid type: string \"yes\", expected a boolean"},
      {"update_auth_state", {{"isSignedIn", true}, {"authToken", 7}}, false,
       "invalid args `authToken` for command `update_auth_state`: invalid type: integer `7`, expected a string"},
      {"set_audio_device", {{"deviceId", false}}, false,
       "invalid args `deviceId` for command `set_audio_device`: invalid type: boolean `false`, expected a string"},
      {"set_launch_at_login", {{"enabled", 1.5}}, false,
       "invalid args `enabled` for command `set_launch_at_login`: invalid type: floating point `1.5`, expected a "
       "boolean"},
      {"inject_text", {{"text", Args::array()}}, false,
       "invalid args `text` for command `inject_text`: invalid type: sequence, expected a string"},
      {"set_overlay_interactive", Args::object(), false,
       "invalid args `interactive` for command `set_overlay_interactive`: command set_overlay_interactive missing "
       "required key interactive"},
      {"update_settings", {{"settings", Args::array()}}, false,
       "invalid args `settings` for command `update_settings`: invalid type: sequence, expected struct Settings"},
  };
  for (const auto& c : cases) {
    CommandRig rig;
    auto r = rig.call(c.command, c.args, "main", c.bytes);
    ASSERT_TRUE(r) << c.command;
    ASSERT_FALSE(*r) << c.command << " " << c.args.dump();
    EXPECT_EQ(r->error(), c.error) << c.args.dump();
    EXPECT_TRUE(rig.typed.empty());
    EXPECT_EQ(rig.app().get_auth_token(), std::nullopt);
  }
}

TEST(Dispatcher, OptionalArgumentsMayBeAbsentOrNull) {
  for (const Args& args : {Args{{"isSignedIn", true}}, Args{{"isSignedIn", true}, {"authToken", nullptr}}}) {
    CommandRig rig;
    rig.app().set_auth_token("old");
    auto r = rig.call("update_auth_state", args);
    ASSERT_TRUE(r && *r) << args.dump();
    EXPECT_EQ(rig.app().get_auth_token(), std::nullopt);
    EXPECT_TRUE(rig.app().is_signed_in());
  }
  CommandRig rig;
  auto r = rig.call("set_audio_device", Args::object());
  ASSERT_TRUE(r && *r) << (r && !*r ? r->error() : "");
  EXPECT_EQ(rig.app().read_settings().audio_device_id, std::nullopt);
}

TEST(Dispatcher, UnknownNamesAreLeftToTheBridgeUnanswered) {
  CommandRig rig;
  for (const char* name : {"start_recordin", "START_RECORDING", "start_recording ", ""}) {
    bool answered = false;
    EXPECT_FALSE(rig.dispatcher.invoke_handler({.name = name, .window = "main"}, [&](auto) { answered = true; }));
    rig.shell.run_pending();
    EXPECT_FALSE(answered) << name;
  }
}

TEST(Dispatcher, EveryCallIsAnsweredExactlyOnce) {
  CommandRig rig;
  // A body that throws, synchronously and on the runtime.
  rig.deps.voice.caret_position = []() -> std::optional<platform::Point> { throw std::runtime_error("AT-SPI gone"); };
  rig.deps.voice.stop_recording = []() -> boost::asio::awaitable<std::string> {
    throw std::runtime_error("lost");
    co_return "";
  };
  auto caret = rig.call("get_caret_position");
  ASSERT_TRUE(caret && !*caret);
  EXPECT_EQ(caret->error(), "command get_caret_position failed: AT-SPI gone");
  EXPECT_EQ(rig.last_answer_count, 1);
  auto stop = rig.call("stop_recording");
  ASSERT_TRUE(stop && !*stop);
  EXPECT_EQ(stop->error(), "command stop_recording failed: lost");
  EXPECT_EQ(rig.last_answer_count, 1);

  // Work dropped unrun (a pool that is shutting down) still answers.
  rig.deps.run_blocking = [](std::function<void()>) {};
  auto dropped = rig.call("inject_text", {{"text", "lost"}});
  ASSERT_TRUE(dropped && !*dropped);
  EXPECT_EQ(dropped->error(), commands::kNoAnswer);
  EXPECT_EQ(rig.last_answer_count, 1);
}

TEST(Reply, FirstAnswerWinsAndAnUnansweredReplyAnswersOnDestruction) {
  std::vector<commands::CommandResult> seen;
  {
    commands::Reply reply([&](commands::CommandResult r) { seen.push_back(std::move(r)); });
    reply(commands::Answer(1));
    reply(commands::Answer(2));
  }
  { commands::Reply unanswered([&](commands::CommandResult r) { seen.push_back(std::move(r)); }); }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(*seen[0], 1);
  EXPECT_EQ(seen[1].error(), commands::kNoAnswer);
}

TEST(Dispatcher, OverlappingAsynchronousCallsRunSideBySide) {
  CommandRig rig;
  runtime::OneShot<int> gate;
  std::atomic<int> started{0};
  rig.deps.voice.stop_recording = [&]() -> boost::asio::awaitable<std::string> {
    ++started;
    auto v = co_await gate.async_wait();
    co_return v ? "released" : "closed";
  };
  auto a = std::make_shared<std::optional<commands::CommandResult>>();
  auto b = std::make_shared<std::optional<commands::CommandResult>>();
  rig.dispatcher.invoke_handler({.name = "stop_recording", .window = "main"}, [a](auto r) { *a = r; });
  rig.dispatcher.invoke_handler({.name = "stop_recording", .window = "main"}, [b](auto r) { *b = r; });
  ASSERT_TRUE(eventually([&] { return started.load() == 2; }, std::chrono::seconds(5)));
  gate.close();
  ASSERT_TRUE(eventually(
      [&] {
        rig.shell.run_pending();
        return a->has_value() && b->has_value();
      },
      std::chrono::seconds(5)));
}

}  // namespace
}  // namespace qv::test
