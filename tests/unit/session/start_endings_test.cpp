// How a start ends when it cannot finish, on virtual time: a stop while it
// asks which application is in front, places the overlay, or waits for the
// microphone, the connection or START_MIC ends it quietly (the stop reports,
// the start releases what it opened and shows nothing after it); a microphone thread that
// ends without an answer and a START_MIC that cannot be sent end it with an
// error; a second start while one runs changes nothing.
#include "recording_rig.hpp"

namespace qv::session {
namespace {

class StartEndings;

struct QuietEndCase {
  const char* id;
  std::function<void(StartEndings&)> arrange;
  const char* log;  // the start's line when it finds its recording stopped
  int connects, disconnects;
  bool shown = true;  // the overlay and recording_started came before the stop
  int captures = 1;   // microphones opened
};
void PrintTo(const QuietEndCase& c, std::ostream* os) { *os << c.id; }

class StartEndings : public RecordingFlowTest, public ::testing::WithParamInterface<QuietEndCase> {
 public:
  // The microphone's answer, held until the test gives it.
  std::optional<runtime::OneShot<audio::CaptureInitResult>> held_mic;
  ::qv::test::LogCapture logs;
};

const QuietEndCase kQuietEndCases[] = {
    {"StopWhileTheTargetApplicationIsAsked",
     [](StartEndings& f) {
       f.desktop.clock = &f.clock;
       f.desktop.front_ms = 300;
     },
     "Recording was stopped while its target application was read", 0, 0, false, 0},
    {"StopWhileTheOverlayIsPlaced",
     [](StartEndings& f) {
       f.desktop.clock = &f.clock;
       f.desktop.frame_ms = 300;
     },
     "Recording was stopped during audio setup", 0, 0, false, 1},
    {"StopDuringTheMicrophoneCheck",
     [](StartEndings& f) { f.on_capture = [&f](runtime::OneShot<audio::CaptureInitResult> slot) { f.held_mic = slot; }; },
     "Recording was stopped during audio setup", 0, 0},
    {"StopDuringTheConnect", [](StartEndings& f) { f.streaming.connect_delay = std::chrono::milliseconds(500); },
     "Recording was cancelled while WebSocket was connecting; closing late connection", 1, 1},
    {"ConnectFailingAfterTheStop",
     [](StartEndings& f) {
       f.streaming.connect_delay = std::chrono::milliseconds(500);
       f.streaming.connect_error = AppError(ProtocolError::connect("Connection refused"));
     },
     "WebSocket connect failed AFTER user already stopped recording (auth_error=false); suppressing late error popup", 0,
     0},
    {"StopWithStartMicInFlight", [](StartEndings& f) { f.streaming.start_mic_delay = std::chrono::milliseconds(500); },
     "Recording was cancelled while START_MIC was in flight; closing late stream", 1, 1},
};

TEST_P(StartEndings, StopWhileTheStartWaitsEndsItQuietly) {
  const QuietEndCase& c = GetParam();
  c.arrange(*this);
  std::optional<std::expected<void, std::string>> started;
  std::optional<std::string> stopped;
  on_tick = [&](int t) {
    if (t == 100) spawn(stop_recording(deps, guards), stopped);
    if (t == 300 && held_mic) held_mic->set(audio::MicSelfCheckResult{});
  };
  spawn(start_recording(deps, guards), started);
  drive([&] { return started && stopped; }, 5000);
  ASSERT_TRUE(started && stopped);
  EXPECT_TRUE(*started);
  EXPECT_EQ(*stopped, "");
  EXPECT_TRUE(logs.contains(c.log)) << c.log;
  EXPECT_FALSE(logs.contains("Recording setup failed"));
  EXPECT_EQ(streaming.connects, c.connects);
  EXPECT_EQ(streaming.disconnects, c.disconnects);
  EXPECT_FALSE(app.streaming_client.get()) << "a late connection was published";
  EXPECT_TRUE(desktop.typed.empty());
  // Only the stop reports the recording's end, and nothing says it records after.
  const auto n = names();
  EXPECT_EQ(std::count(n.begin(), n.end(), "recording_stopped"), 1);
  EXPECT_EQ(std::find(std::find(n.begin(), n.end(), "recording_stopped"), n.end(), "recording_started"), n.end());
  EXPECT_EQ(std::count(n.begin(), n.end(), "recording_started") > 0, c.shown);
  if (!c.shown) {
    EXPECT_FALSE(overlay.visible);
  }
  EXPECT_EQ(captures, c.captures);
  expect_all_released();
}

INSTANTIATE_TEST_SUITE_P(Table, StartEndings, ::testing::ValuesIn(kQuietEndCases),
                         [](const ::testing::TestParamInfo<QuietEndCase>& i) { return std::string(i.param.id); });

struct FailedStartCase {
  const char* id;
  std::function<void(RecordingFlowTest&)> arrange;
  const char* error;  // the answer starts so
  std::vector<std::string> last_events;
  int disconnects;
};
void PrintTo(const FailedStartCase& c, std::ostream* os) { *os << c.id; }

class StartFailures : public RecordingFlowTest, public ::testing::WithParamInterface<FailedStartCase> {};

const FailedStartCase kFailedStartCases[] = {
    {"MicrophoneThreadEndsWithoutAnswer",
     [](RecordingFlowTest& f) { f.on_capture = [](runtime::OneShot<audio::CaptureInitResult> slot) { slot.close(); }; },
     "Audio capture init thread crashed: channel closed", {"recording_started", "recording_stopped"}, 0},
    {"StartMicCannotBeSent",
     [](RecordingFlowTest& f) { f.streaming.send_error = AppError(ProtocolError::connection_closed()); },
     "Failed to start streaming: ", {"connection_state_changed", "recording_stopped"}, 1},
};

TEST_P(StartFailures, EndTheSessionWithTheirError) {
  const FailedStartCase& c = GetParam();
  c.arrange(*this);
  auto r = start();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
  const auto n = names();
  ASSERT_GE(n.size(), c.last_events.size());
  EXPECT_EQ(std::vector<std::string>(n.end() - static_cast<long>(c.last_events.size()), n.end()), c.last_events);
  EXPECT_EQ(sink.events().back().payload, "");
  EXPECT_EQ(streaming.disconnects, c.disconnects);
  EXPECT_FALSE(app.streaming_client.get());
  EXPECT_FALSE(overlay.visible);
  expect_all_released();
}

INSTANTIATE_TEST_SUITE_P(Table, StartFailures, ::testing::ValuesIn(kFailedStartCases),
                         [](const ::testing::TestParamInfo<FailedStartCase>& i) { return std::string(i.param.id); });

TEST_F(RecordingFlowTest, SecondStartWhileOneRunsChangesNothing) {
  ::qv::test::LogCapture logs;
  std::optional<runtime::OneShot<audio::CaptureInitResult>> held;
  on_capture = [&](runtime::OneShot<audio::CaptureInitResult> slot) { held = slot; };
  std::optional<std::expected<void, std::string>> first;
  spawn(start_recording(deps, guards), first);
  drive([&] { return held.has_value(); }, 1000);
  ASSERT_TRUE(held);

  const auto events_before = sink.events().size();
  EXPECT_TRUE(start());
  EXPECT_TRUE(logs.contains("start_recording already in progress, ignoring duplicate call"));
  EXPECT_EQ(sink.events().size(), events_before);

  held->set(audio::MicSelfCheckResult{});
  drive([&] { return first.has_value(); }, 1000);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(streaming.connects, 1);
  ASSERT_EQ(streaming.sent.size(), 1u);
  EXPECT_EQ(streaming.sent[0].type, protocol::ClientMessageType::START_MIC);
  EXPECT_FALSE(guards.start_in_progress.load());
}

}  // namespace
}  // namespace qv::session
