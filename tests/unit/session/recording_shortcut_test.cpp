// The global-shortcut handler: translate and polish become events, every other
// shortcut toggles the recording from the sign-in and recording states.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "hotkey/hotkey.hpp"
#include "recording_sink.hpp"
#include "runtime/virtual_clock.hpp"
#include "session/recording_shortcut.hpp"

namespace qv::session {
namespace {

using state::RecordingState;

platform::Shortcut key(std::string_view text) { return *hotkey::parse_hotkey(text); }

TEST(ClassifyShortcut, TranslateBeforePolishBeforeRecording) {
  config::Settings s;
  s.translate_hotkey = "Alt+T";
  s.polish_hotkey = "Alt+P";
  EXPECT_EQ(classify_shortcut(s, key("Alt+T")), ShortcutKind::Translate);
  EXPECT_EQ(classify_shortcut(s, key("Alt+P")), ShortcutKind::Polish);
  EXPECT_EQ(classify_shortcut(s, key("Alt+R")), ShortcutKind::Recording);
  // The same combination for both: translate wins.
  s.polish_hotkey = "Alt+T";
  EXPECT_EQ(classify_shortcut(s, key("Alt+T")), ShortcutKind::Translate);
  // A text that does not parse never matches; an empty one is unset.
  s.translate_hotkey = "Alt+Nonsense";
  s.polish_hotkey = "";
  EXPECT_EQ(classify_shortcut(s, key("Alt+T")), ShortcutKind::Recording);
}

class ShortcutHandler : public ::testing::Test {
 protected:
  ShortcutHandler() {
    auto s = app.read_settings();
    s.translate_hotkey = "Alt+T";
    app.store_settings(s);
    app.signed_in.set(true);
  }
  // Presses and runs the spawned task to its end.
  void press(std::string_view text, platform::ShortcutState st = platform::ShortcutState::Pressed) {
    on_global_shortcut(deps, key(text), st);
    io.run();
    io.restart();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : sink.events()) out.push_back(e.name);
    return out;
  }

  runtime::VirtualClock clock;
  state::AppState app{clock};
  test::RecordingSink sink;
  boost::asio::io_context io;
  int starts = 0, stops = 0, shown = 0;
  std::optional<std::string> start_error;
  ShortcutDeps deps{app,
                    sink,
                    [this](std::function<boost::asio::awaitable<void>()> t) {
                      boost::asio::co_spawn(io, std::move(t), boost::asio::detached);
                    },
                    [this] { ++shown; },
                    [this]() -> boost::asio::awaitable<std::expected<void, std::string>> {
                      ++starts;
                      if (start_error) co_return std::unexpected(*start_error);
                      co_return std::expected<void, std::string>{};
                    },
                    [this]() -> boost::asio::awaitable<std::string> {
                      ++stops;
                      co_return std::string("text");
                    }};
};

TEST_F(ShortcutHandler, RecordingShortcutTogglesByState) {
  struct Case {
    RecordingState state;
    int starts, stops;
  };
  const Case cases[] = {{RecordingState::Idle, 1, 0},   {RecordingState::Recording, 0, 1},
                        {RecordingState::Locked, 0, 1}, {RecordingState::Pending, 0, 0},
                        {RecordingState::Processing, 0, 0}};
  for (const auto& c : cases) {
    starts = stops = 0;
    app.set_recording_state(c.state);
    press("Alt+R");
    EXPECT_EQ(starts, c.starts) << state::to_string(c.state);
    EXPECT_EQ(stops, c.stops) << state::to_string(c.state);
  }
  // Releases do nothing; the translate shortcut never toggles.
  app.set_recording_state(RecordingState::Idle);
  starts = 0;
  press("Alt+R", platform::ShortcutState::Released);
  press("Alt+T");
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(names(), std::vector<std::string>{"hotkey_translate"});
  EXPECT_EQ(app.read_settings().translate_hotkey, "Alt+T");
}

TEST_F(ShortcutHandler, APressDuringTheTypingActsOnceWhenTheTypingEnds) {
  // The kept press waits on the clock: run what is ready, never wait.
  auto settle = [&] {
    io.poll();
    io.restart();
  };
  app.set_recording_state(RecordingState::Injecting);
  // Two presses while the text is typed: the second would undo the first.
  on_global_shortcut(deps, key("Alt+R"), platform::ShortcutState::Pressed);
  on_global_shortcut(deps, key("Alt+R"), platform::ShortcutState::Pressed);
  settle();
  clock.advance_ms(500);
  settle();
  EXPECT_EQ(starts + stops, 0);
  app.set_recording_state(RecordingState::Idle);
  clock.advance_ms(100);
  settle();
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(stops, 0);
  // The kept press is spent: a later one is judged on its own.
  app.set_recording_state(RecordingState::Recording);
  on_global_shortcut(deps, key("Alt+R"), platform::ShortcutState::Pressed);
  settle();
  EXPECT_EQ(stops, 1);
}

// Signed out, the shortcut starts nothing, but a recording still running
// (the sign-out came during it) stops like any other.
TEST_F(ShortcutHandler, SignedOutShowsTheLoginTipYetStopsARunningRecording) {
  app.signed_in.set(false);
  for (auto st :
       {RecordingState::Idle, RecordingState::Processing, RecordingState::Recording, RecordingState::Locked}) {
    app.set_recording_state(st);
    press("Alt+R");
  }
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(names(), (std::vector<std::string>{"show_login_tip", "show_login_tip"}));
}

TEST_F(ShortcutHandler, FailedStartIsReportedThroughStateAndEvent) {
  start_error = "Failed to start microphone: no device";
  press("Alt+R");
  EXPECT_EQ(app.error.get(), "Failed to start microphone: no device");
  const auto events = sink.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "error");
  EXPECT_EQ(events[0].payload, (nlohmann::ordered_json{{"message", "Failed to start microphone: no device"}}));
}

}  // namespace
}  // namespace qv::session
