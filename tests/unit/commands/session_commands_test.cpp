// The session and window commands: the sign-in hand-over that drives the
// persistent connection, the stuck-session reset, the ordered snapshot.
#include <gtest/gtest.h>

#include "audio/capture.hpp"
#include "command_rig.hpp"
#include "platform/sim/sim_audio.hpp"
#include "runtime/clock_time_source.hpp"
#include "support/log_capture.hpp"

namespace qv::test {
namespace {

using commands::Args;

struct AuthCase {
  const char* name;
  Args args;
  bool client_published;
  bool manager_running;
  std::size_t disconnects;
  bool spawns;
  std::optional<std::string> token_after;
  bool signed_in_before = false;
  bool recording = false;
};

TEST(UpdateAuthState, DisconnectsAndRespawnsAsTheTableSays) {
  const AuthCase cases[] = {
      {"same token again", {{"isSignedIn", true}, {"authToken", "tok"}}, true, true, 1, false, "tok"},
      {"same token, signed in already", {{"isSignedIn", true}, {"authToken", "tok"}}, true, true, 0, false, "tok", true},
      {"new token, signed in already", {{"isSignedIn", true}, {"authToken", "tok2"}}, true, true, 1, false, "tok2", true},
      {"sign-out without token", {{"isSignedIn", false}}, true, true, 1, false, std::nullopt},
      {"sign-in, manager stopped", {{"isSignedIn", true}, {"authToken", "tok"}}, false, false, 0, true, "tok"},
      {"sign-in, manager running", {{"isSignedIn", true}, {"authToken", "tok"}}, false, true, 0, false, "tok"},
      {"sign-out carrying a token", {{"isSignedIn", false}, {"authToken", "tok"}}, true, false, 1, true, "tok"},
      {"signed in, token gone", {{"isSignedIn", true}, {"authToken", nullptr}}, true, true, 0, false, std::nullopt},
      // A refresh during a recording leaves its connection to the manager.
      {"refresh while recording", {{"isSignedIn", true}, {"authToken", "tok2"}}, true, true, 0, false, "tok2", true, true},
      {"refresh while recording, manager stopped", {{"isSignedIn", true}, {"authToken", "tok2"}}, true, false, 0, true,
       "tok2", true, true},
  };
  for (const auto& c : cases) {
    CommandRig rig;
    auto& app = rig.app();
    app.set_auth_token("tok");
    app.signed_in.set(c.signed_in_before);
    if (c.client_published) app.streaming_client.set(protocol::WebSocketClient());
    app.connection_manager_running = c.manager_running;
    if (c.recording) app.set_recording_state(state::RecordingState::Recording);
    int spawned = 0;
    rig.deps.voice.start_connection_manager = [&] {
      ++spawned;
      return true;
    };
    auto r = rig.call("update_auth_state", c.args);
    ASSERT_TRUE(r && *r) << c.name;
    EXPECT_EQ(**r, nullptr);
    EXPECT_EQ(rig.streaming.disconnects.load(), c.disconnects) << c.name;
    EXPECT_EQ(spawned, c.spawns ? 1 : 0) << c.name;
    EXPECT_EQ(app.get_auth_token(), c.token_after) << c.name;
    EXPECT_EQ(app.is_signed_in(), c.args["isSignedIn"].get<bool>()) << c.name;
    EXPECT_EQ(app.streaming_client.get().has_value(), c.client_published && c.disconnects == 0) << c.name;
  }
}

TEST(UpdateAuthState, LogsWhetherATokenCameButNeverTheToken) {
  LogCapture logs;
  CommandRig rig;
  ASSERT_TRUE(rig.call("update_auth_state", {{"isSignedIn", true}, {"authToken", "secret.token.value"}})->has_value());
  EXPECT_TRUE(logs.has(log::Level::Info, "Auth state updated: is_signed_in=true, has_token=true"));
  EXPECT_FALSE(logs.contains("secret.token.value"));
}

TEST(ResetRecordingState, ReleasesTheMicrophoneAndReportsAnEmptyStop) {
  CommandRig rig;
  platform::sim::SimAudioInput mic;
  platform::sim::SimMicSpec spec;
  spec.name = "Desk Mic";
  mic.add_device(spec);
  mic.set_default("Desk Mic");
  runtime::ClockTimeSource time(rig.clock);
  auto capture = std::make_shared<audio::AudioCapture>(mic, time, audio::CaptureParams{});
  auto started = capture->start();
  ASSERT_TRUE(started) << app_error_to_string(started.error());
  ASSERT_EQ(mic.open_streams(), 1u);
  auto& app = rig.app();
  app.audio_capture.set(capture);
  capture.reset();
  app.set_recording_state(state::RecordingState::Recording);
  app.set_error("stuck");
  app.set_pending_post_action(state::PostAction::TranslateToTargetLanguage);
  bool ended = false;
  std::size_t open_at_end = 0;
  rig.deps.voice.end_live_session = [&] {
    ended = true;
    open_at_end = mic.open_streams();
    app.set_recording_state(state::RecordingState::Idle);
    return true;
  };

  auto r = rig.call("reset_recording_state");
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(mic.open_streams(), 0u);
  EXPECT_FALSE(app.audio_capture.get());
  EXPECT_TRUE(ended);
  // Ended while the microphone was still open: the processing loop must never
  // see its audio stop during a live recording (it would reopen the device).
  EXPECT_EQ(open_at_end, 1u);
  EXPECT_EQ(app.get_recording_state(), state::RecordingState::Idle);
  EXPECT_EQ(app.error.get(), std::nullopt);
  EXPECT_EQ(app.pending_post_action.get(), std::nullopt);
  ASSERT_EQ(rig.events.names(), (std::vector<std::string>{"recording_stopped"}));
  EXPECT_EQ(rig.events.list()[0].second, "");
}

TEST(GetAppState, AnswersTheSnapshotWithItsKeysInOrder) {
  CommandRig rig;
  rig.app().set_recording_state(state::RecordingState::Processing);
  auto r = rig.call("get_app_state");
  ASSERT_TRUE(r && *r);
  std::vector<std::string> keys;
  for (auto& [k, v] : (*r)->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"recording_state", "connection_state", "transcription_text", "is_final",
                                            "asr_committed_text", "asr_preview_text", "audio_level", "peak_level",
                                            "recording_duration_ms", "error"}));
  EXPECT_EQ((**r)["recording_state"], "Processing");
}

TEST(ShowMainWindow, ShowsAndFocusesTheMainWindowAndAnswersNullWithoutOne) {
  CommandRig rig;
  ASSERT_TRUE(rig.call("show_main_window")->has_value());
  EXPECT_TRUE(rig.shell.sim_window("main")->is_visible());
  EXPECT_TRUE(rig.shell.sim_window("main")->focused());

  LogCapture logs;
  platform::sim::SimShell bare;
  commands::CommandDeps deps{.shell = bare, .managed = rig.managed, .events = rig.events, .clock = rig.clock,
                             .executor = rig.runtime.executor(), .run_blocking = rig.deps.run_blocking};
  commands::Dispatcher d(deps);
  std::optional<commands::CommandResult> out;
  ASSERT_TRUE(d.invoke_handler({.name = "show_main_window", .window = "main"}, [&](auto r) { out = r; }));
  ASSERT_TRUE(eventually([&] {
    bare.run_pending();
    return out.has_value();
  }));
  EXPECT_TRUE(out->has_value());
  EXPECT_FALSE(logs.contains("Main window shown"));
}

TEST(RecordingCommands, PassTheOperationsResultsThrough) {
  CommandRig rig;
  rig.deps.voice.start_recording = []() -> boost::asio::awaitable<std::expected<void, std::string>> {
    co_return std::unexpected(std::string("Cannot start recording: currently Processing"));
  };
  rig.deps.voice.stop_recording = []() -> boost::asio::awaitable<std::string> { co_return "Hello, world."; };
  auto start = rig.call("start_recording");
  ASSERT_TRUE(start && !*start);
  EXPECT_EQ(start->error(), "Cannot start recording: currently Processing");
  EXPECT_EQ(**rig.call("stop_recording"), "Hello, world.");
}

}  // namespace
}  // namespace qv::test
