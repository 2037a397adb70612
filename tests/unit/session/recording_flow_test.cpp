// Start and stop of a recording against scripted ports: event order, what is
// typed, and that every ending leaves nothing held.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/sim/sim_power_assertions.hpp"
#include "recording_sink.hpp"
#include "runtime/timed_wait.hpp"
#include "runtime/virtual_clock.hpp"
#include "session/recording_stop.hpp"
#include "session/round_params.hpp"
#include "session/transcription_handler.hpp"
#include "support/log_capture.hpp"

namespace qv::session {
namespace {

using state::RecordingState;
using test::RecordingSink;

constexpr std::int32_t kEditor = 100, kOther = 200, kSelf = 999;

struct FakeOverlay final : OverlayPort {
  boost::asio::awaitable<std::optional<platform::Rect>> monitor_logical_frame() override { co_return std::nullopt; }
  void move_logical(double x, double y) override { pos = {x, y}; }
  void reset_overlay_size() override {}
  void show_overlay_native() override { visible = true; }
  void raise_overlay() override { visible = true; }
  void hide() override { visible = false; }
  boost::asio::awaitable<std::optional<platform::Point>> centre_logical() override { co_return centre; }
  bool visible = false;
  platform::Point pos;
  std::optional<platform::Point> centre;
};

template <class T>
boost::asio::awaitable<T> ready(T v) {
  co_return v;
}

// An answer that takes `ms` of virtual time, as a slow application's would.
template <class T>
boost::asio::awaitable<T> after(runtime::Clock* clock, int ms, T v) {
  if (clock && ms > 0) co_await runtime::async_sleep_for(*clock, std::chrono::milliseconds(ms));
  co_return v;
}

struct FakeDesktop final : DesktopPort {
  boost::asio::awaitable<std::optional<std::int32_t>> get_frontmost_app_pid() override { return ready(front); }
  boost::asio::awaitable<std::optional<std::string>> get_frontmost_app_name() override {
    return ready(std::optional<std::string>("Editor"));
  }
  boost::asio::awaitable<bool> activate_app_by_pid(std::int32_t pid) override {
    activations++;
    if (follow_activation) front = pid;
    return ready(true);
  }
  boost::asio::awaitable<std::optional<platform::Rect>> get_cursor_screen_frame() override {
    return ready(std::optional<platform::Rect>(platform::Rect{0, 0, 1920, 1080}));
  }
  boost::asio::awaitable<std::optional<std::string>> get_focused_input_context() override {
    return ready(std::optional<std::string>());
  }
  boost::asio::awaitable<std::optional<std::string>> snapshot_focused_text() override {
    return after(clock, read_ms, field_before);
  }
  boost::asio::awaitable<std::optional<platform::Point>> get_focused_element_position() override {
    return after(clock, read_ms, caret);
  }
  boost::asio::awaitable<Result<void>> inject_at_cursor(std::string text) override {
    typed.push_back(std::move(text));
    if (clock) typed_at = clock->now_steady();
    return ready(Result<void>{});
  }
  std::optional<std::int32_t> front = kEditor;
  std::optional<std::string> field_before;
  std::optional<platform::Point> caret;
  runtime::Clock* clock = nullptr;  // with read_ms: field and caret reads take that long
  int read_ms = 0;
  std::optional<runtime::SteadyTime> typed_at;  // with clock: when the last text was typed
  bool follow_activation = true;
  int activations = 0;
  std::vector<std::string> typed;
};

struct FakeStreaming final : StreamingPort {
  protocol::WebSocketClient new_client(protocol::ClientConfig c) override { return protocol::WebSocketClient(c); }
  boost::asio::awaitable<Result<protocol::ResultQueue>> connect(protocol::WebSocketClient c) override {
    if (connect_error) co_return std::unexpected(*connect_error);
    auto conn = std::make_shared<protocol::Connection>();
    conn->connected = true;
    c.replace_connection(conn);
    c.set_session_id("sid-1");
    c.set_connection_state(state::ConnectionState::Connected);
    connects++;
    co_return protocol::ResultQueue(16);
  }
  boost::asio::awaitable<void> disconnect(protocol::WebSocketClient c) override {
    c.replace_connection(nullptr);
    disconnects++;
    co_return;
  }
  boost::asio::awaitable<Result<void>> send_message(protocol::WebSocketClient, protocol::ClientMessage m) override {
    sent.push_back(std::move(m));
    co_return Result<void>{};
  }
  Result<void> prepare_round(const protocol::WebSocketClient& c, bool, std::uint16_t, std::uint16_t, std::uint32_t,
                             bool) override {
    c.packet_counter().store(0);
    return {};
  }
  void stop_audio_sending(const protocol::WebSocketClient&) override {}
  Result<void> finish_round(const protocol::WebSocketClient&) override { return {}; }
  void send_stop_mic_sync(const protocol::WebSocketClient&) override { sync_stops++; }
  void spawn_transcription_handler(protocol::ResultQueue, HandlerKind) override {}
  void spawn_post_recording_heartbeat(const protocol::WebSocketClient&) override {}
  std::optional<AppError> connect_error;
  std::vector<protocol::ClientMessage> sent;
  int connects = 0, disconnects = 0, sync_stops = 0;
};

class RecordingFlowTest : public ::testing::Test {
 protected:
  RecordingFlowTest() {
    auto s = app.read_settings();
    s.capture_input_context = false;
    app.store_settings(s);
  }

  // Runs `op` to its end on virtual time, 10 ms per turn, at most `limit_ms`.
  template <class T>
  T run(boost::asio::awaitable<T> op, int limit_ms = 30000) {
    std::optional<T> out;
    boost::asio::co_spawn(io, std::move(op), [&](std::exception_ptr e, T v) {
      if (e) std::rethrow_exception(e);
      out = std::move(v);
    });
    for (int t = 0; t <= limit_ms && !out; t += 10) {
      io.restart();
      io.poll();
      if (out) break;
      if (on_tick) on_tick(t);
      clock.advance_ms(10);
      std::this_thread::yield();
      io.restart();
      io.poll();
    }
    EXPECT_TRUE(out) << "operation did not finish";
    return out.value_or(T{});
  }

  // Lets detached work (the fly after a stop) run for `ms` of virtual time.
  void settle(int ms) {
    for (int t = 0; t <= ms; t += 10) {
      io.restart();
      io.poll();
      clock.advance_ms(10);
      std::this_thread::yield();
    }
    io.restart();
    io.poll();
  }
  std::vector<nlohmann::ordered_json> flights() const {
    std::vector<nlohmann::ordered_json> out;
    for (auto& e : sink.events())
      if (e.name == "overlay_fly_now") out.push_back(e.payload);
    return out;
  }

  std::expected<void, std::string> start() { return run(start_recording(deps, guards)); }
  std::string stop() { return run(stop_recording(deps, guards)); }

  // The service's answer for the live round, through the real result handler.
  void deliver(std::string text, bool is_final, bool refined, std::optional<std::string> round = {}) {
    TranscriptionResult r;
    r.session_id = "sid-1";
    r.round_id = round ? round : ctl.live_round();
    r.text = std::move(text);
    r.is_final = is_final;
    r.is_llm_refined = refined;
    handle_transcription_result(handler, r);
  }
  void mark_audio_sent(std::uint64_t n) {
    if (auto c = app.streaming_client.get()) c->packet_counter().store(n);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : sink.events()) out.push_back(e.name);
    return out;
  }
  void expect_all_released() {
    EXPECT_EQ(app.get_recording_state(), RecordingState::Idle);
    EXPECT_EQ(power.held(), 0u);
    EXPECT_FALSE(app.audio_capture.get());
    EXPECT_FALSE(guards.start_in_progress.load());
    EXPECT_FALSE(guards.stop_in_progress.load());
    EXPECT_FALSE(app.previous_pid.get());
    EXPECT_FALSE(ctl.live_session());
  }

  boost::asio::io_context io;
  runtime::VirtualClock clock;
  state::AppState app{clock};
  SessionController ctl{app};
  RecordingSink sink;
  platform::sim::SimPowerAssertions power;
  platform::AppNap nap{power};
  FakeOverlay overlay;
  FakeDesktop desktop;
  FakeStreaming streaming;
  RecordingGuards guards;
  std::optional<std::string> mic_error;
  std::function<void(int)> on_tick;
  RecordingDeps deps{app,
                     ctl,
                     sink,
                     nap,
                     clock,
                     overlay,
                     desktop,
                     streaming,
                     [this](audio::CaptureInitRequest, runtime::OneShot<audio::CaptureInitResult> slot) {
                       if (mic_error) slot.set(std::unexpected(*mic_error));
                       else slot.set(audio::MicSelfCheckResult{});
                     },
                     [](audio::ChunkReceiver, std::vector<audio::AudioChunk>, bool) {},
                     [](std::function<void()> f) { f(); },
                     io.get_executor(),
                     [] { return std::string("wss://service.example/ws"); },
                     kSelf,
                     {},
                     {},
                     [this](std::optional<std::string> raw, std::string typed, std::int32_t pid,
                            std::optional<std::string> before) {
                       registered.push_back({std::move(raw), std::move(typed), pid, std::move(before)});
                     }};
  struct Registered {
    std::optional<std::string> raw;
    std::string typed;
    std::int32_t pid;
    std::optional<std::string> before;
  };
  std::vector<Registered> registered;
  TranscriptionHandlerDeps handler{app, ctl, sink, [] { return std::optional<std::string>("sid-1"); }, {}};
};

TEST_F(RecordingFlowTest, StartThenStopTypesTheRefinedTextWithEventsInOrder) {
  ASSERT_TRUE(start());
  EXPECT_EQ(app.get_recording_state(), RecordingState::Recording);
  ASSERT_EQ(streaming.sent.size(), 1u);
  const auto& start_mic = streaming.sent[0];
  EXPECT_EQ(start_mic.type, protocol::ClientMessageType::START_MIC);
  EXPECT_EQ(start_mic.payload->round_id, ctl.live_round());
  EXPECT_EQ(start_mic.payload->options->app_name, "Editor");
  EXPECT_TRUE(overlay.visible);
  EXPECT_EQ(power.held(), 1u);

  mark_audio_sent(12);
  on_tick = [&](int t) {
    if (t == 500) deliver("hello world", true, false);
    if (t == 1500) deliver("Hello, world.", true, true);
  };
  EXPECT_EQ(stop(), "Hello, world.");
  EXPECT_EQ(desktop.typed, std::vector<std::string>{"Hello, world."});
  ASSERT_EQ(streaming.sent.size(), 2u);
  EXPECT_EQ(streaming.sent[1].type, protocol::ClientMessageType::STOP_MIC);
  EXPECT_EQ(streaming.sent[1].payload->last_packet_seq, 12u);

  const auto n = names();
  const std::vector<std::string> want{"recording_started", "connection_state_changed", "connection_state_changed",
                                      "recording_processing"};
  ASSERT_GE(n.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(n.begin(), n.begin() + 4), want);
  EXPECT_EQ(n.back(), "recording_stopped");
  EXPECT_EQ(sink.events().back().payload, "Hello, world.");
  expect_all_released();
  // The connection outlives the recording.
  EXPECT_TRUE(app.streaming_client.get());
  // The typed field is watched for the user's corrections.
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].typed, "Hello, world.");
  EXPECT_TRUE(registered[0].raw);
  EXPECT_EQ(registered[0].pid, kEditor);
}

TEST_F(RecordingFlowTest, TextModeFliesTheOverlayFromItsCentreAfterTyping) {
  auto s = app.read_settings();
  s.voice_input_animation_mode = config::VoiceInputAnimationMode::SingleLine;
  app.store_settings(s);
  desktop.field_before = "Dear team,";
  ASSERT_TRUE(start());
  mark_audio_sent(2);
  overlay.centre = platform::Point{960, 780};
  on_tick = [&](int t) {
    if (t == 100) deliver("thanks", true, true);
  };
  desktop.caret = platform::Point{300, 120};
  EXPECT_EQ(stop(), "thanks");
  settle(500);
  const auto fly = flights();
  ASSERT_EQ(fly.size(), 1u);
  EXPECT_EQ(fly[0]["text"], "thanks");
  EXPECT_EQ(fly[0]["overlay_cx"], 960.0);
  EXPECT_EQ(fly[0]["overlay_cy"], 780.0);
  EXPECT_EQ(fly[0]["caret_x"], 300.0);
  EXPECT_EQ(fly[0]["caret_y"], 120.0);
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].before, "Dear team,");
}

// An application slow to answer the field and caret reads: the typing starts
// as soon as the text is in, the state leaves Injecting right after it, and a
// fly whose caret is late goes out without one, unless the next recording has
// begun by then.
TEST_F(RecordingFlowTest, SlowFieldAndCaretReadsHoldNeitherTheTypingNorTheNextRecording) {
  auto s = app.read_settings();
  s.voice_input_animation_mode = config::VoiceInputAnimationMode::MultiLine;
  app.store_settings(s);
  desktop.clock = &clock;
  desktop.read_ms = 2000;
  desktop.field_before = "Dear team,";
  desktop.caret = platform::Point{300, 120};
  ASSERT_TRUE(start());
  mark_audio_sent(2);
  std::optional<runtime::SteadyTime> final_at;
  on_tick = [&](int t) {
    if (t != 3000) return;
    deliver("thanks", true, true);
    final_at = clock.now_steady();
  };
  EXPECT_EQ(stop(), "thanks");
  const auto idle_at = clock.now_steady();  // the stop ends in Idle
  ASSERT_TRUE(final_at && desktop.typed_at);
  auto ms = [](runtime::Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  EXPECT_LT(ms(*desktop.typed_at - *final_at), 300) << "the typing waited for a field read";
  EXPECT_LT(ms(idle_at - *desktop.typed_at), 100) << "Injecting outlasted the typing";
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].before, "Dear team,") << "read while the text was awaited";
  settle(500);
  ASSERT_EQ(flights().size(), 1u);
  EXPECT_TRUE(flights()[0]["caret_x"].is_null()) << "a late caret is not waited for";

  // The next recording begins before the caret of this one's fly is read.
  ASSERT_TRUE(start());
  mark_audio_sent(2);
  on_tick = [&](int t) {
    if (t == 3000) deliver("second", true, true);
  };
  EXPECT_EQ(stop(), "second");
  on_tick = nullptr;
  ASSERT_TRUE(start());
  settle(500);
  EXPECT_EQ(flights().size(), 1u) << "a fly after the next recording began would dismiss its overlay";
  EXPECT_EQ(app.get_recording_state(), RecordingState::Recording);
}

TEST_F(RecordingFlowTest, TextModeCopyFallbackIsNotFlownAway) {
  auto s = app.read_settings();
  s.voice_input_animation_mode = config::VoiceInputAnimationMode::SingleLine;
  app.store_settings(s);
  ASSERT_TRUE(start());
  mark_audio_sent(2);
  desktop.front = kOther;
  on_tick = [&](int t) {
    if (t == 100) deliver("keep me", true, true);
  };
  EXPECT_EQ(stop(), "keep me");
  const auto n = names();
  EXPECT_NE(std::find(n.begin(), n.end(), "text_copy_fallback"), n.end());
  EXPECT_EQ(std::find(n.begin(), n.end(), "overlay_fly_now"), n.end());
}

TEST_F(RecordingFlowTest, SecondStopAndLateResultNeverRetypeTheEarlierText) {
  ASSERT_TRUE(start());
  const auto old_round = ctl.live_round();
  mark_audio_sent(3);
  on_tick = [&](int t) {
    if (t == 100) deliver("first", true, true);
  };
  EXPECT_EQ(stop(), "first");
  on_tick = nullptr;
  EXPECT_EQ(stop(), "");
  deliver("first again", true, true, old_round);
  EXPECT_EQ(stop(), "");
  EXPECT_EQ(desktop.typed, std::vector<std::string>{"first"});
  EXPECT_EQ(app.snapshot().transcription_text, "");
  expect_all_released();
}

TEST_F(RecordingFlowTest, FocusMovedToAnotherAppGivesTheCopyFallback) {
  ASSERT_TRUE(start());
  mark_audio_sent(3);
  desktop.front = kOther;
  on_tick = [&](int t) {
    if (t == 100) deliver("secret", true, true);
  };
  EXPECT_EQ(stop(), "secret");
  EXPECT_TRUE(desktop.typed.empty());
  bool fallback = false;
  for (auto& e : sink.events())
    if (e.name == "text_copy_fallback") fallback = e.payload == nlohmann::ordered_json{{"text", "secret"}};
  EXPECT_TRUE(fallback);
  expect_all_released();
}

TEST_F(RecordingFlowTest, OwnWindowInFrontStillTypesIntoTheTarget) {
  ASSERT_TRUE(start());
  mark_audio_sent(3);
  desktop.front = kSelf;
  on_tick = [&](int t) {
    if (t == 100) deliver("typed", true, true);
  };
  EXPECT_EQ(stop(), "typed");
  EXPECT_EQ(desktop.typed, std::vector<std::string>{"typed"});
}

TEST_F(RecordingFlowTest, AnotherAppInFrontAfterReactivationIsNotTypedInto) {
  ASSERT_TRUE(start());
  mark_audio_sent(3);
  desktop.front = kSelf;
  desktop.follow_activation = false;
  on_tick = [&](int t) {
    if (t == 100) deliver("kept", true, true);
    if (t == 200) desktop.front = kOther;
  };
  EXPECT_EQ(stop(), "kept");
  EXPECT_TRUE(desktop.typed.empty());
  EXPECT_EQ(names()[names().size() - 2], "text_copy_fallback");
}

TEST_F(RecordingFlowTest, DiscardTypesNothingAndReleasesEverything) {
  ASSERT_TRUE(start());
  mark_audio_sent(5);
  deliver("never typed", true, true);
  const auto session = *ctl.live_session();
  run([&]() -> boost::asio::awaitable<int> { co_await discard_recording(deps, session); co_return 0; }());
  EXPECT_EQ(streaming.sync_stops, 1);
  EXPECT_FALSE(overlay.visible);
  EXPECT_EQ(sink.events().back().name, "recording_stopped");
  EXPECT_EQ(sink.events().back().payload, "");
  EXPECT_EQ(stop(), "");
  EXPECT_TRUE(desktop.typed.empty());
  expect_all_released();

  // A discard for a session that is gone does nothing at all.
  const auto before = sink.events().size();
  run([&]() -> boost::asio::awaitable<int> { co_await discard_recording(deps, session); co_return 0; }());
  EXPECT_EQ(sink.events().size(), before);
}

TEST_F(RecordingFlowTest, MicrophoneFailuresEndTheSession) {
  mic_error = "No available microphone device";
  auto r = start();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to start microphone: No available microphone device");
  EXPECT_EQ(names(), (std::vector<std::string>{"recording_started", "connection_state_changed", "recording_stopped"}));
  expect_all_released();

  mic_error.reset();
  ASSERT_TRUE(start());
  run([&]() -> boost::asio::awaitable<int> {
    co_await abort_recording_on_mic_failure(deps, "The mic is gone");
    co_return 0;
  }());
  EXPECT_EQ(app.error.get(), "The mic is gone");
  EXPECT_FALSE(app.streaming_client.get());
  EXPECT_EQ(streaming.disconnects, 1);
  const auto n = names();
  EXPECT_EQ(std::vector<std::string>(n.end() - 4, n.end()),
            (std::vector<std::string>{"connection_state_changed", "recording_warning", "recording_error",
                                      "recording_stopped"}));
  expect_all_released();
}

TEST_F(RecordingFlowTest, MicrophoneFailureOfAnEndedRecordingLeavesTheNextOneAlone) {
  ASSERT_TRUE(start());
  const auto first = *ctl.live_session();
  mark_audio_sent(2);
  on_tick = [&](int t) {
    if (t == 50) deliver("one", true, true);
  };
  EXPECT_EQ(stop(), "one");
  on_tick = nullptr;
  ASSERT_TRUE(start());
  const auto events_before = sink.events().size();
  run([&]() -> boost::asio::awaitable<int> {
    co_await abort_recording_on_mic_failure(deps, "The mic is gone", first);
    co_return 0;
  }());
  EXPECT_EQ(app.get_recording_state(), RecordingState::Recording);
  EXPECT_FALSE(app.error.get());
  EXPECT_TRUE(app.streaming_client.get());
  EXPECT_EQ(sink.events().size(), events_before);
}

TEST_F(RecordingFlowTest, StartRefusalsAndRepeats) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(start());  // already recording: re-announces only
  EXPECT_EQ(streaming.connects, 1);
  ctl.begin_stop();
  auto r = start();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Cannot start recording: currently Processing");
}

TEST_F(RecordingFlowTest, AuthFailureClearsTheTokenAndEndsTheSession) {
  app.set_auth_token("tok");
  streaming.connect_error = AppError(ProtocolError::connect("Authentication failed"));
  auto r = start();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to connect to server: "));
  EXPECT_FALSE(app.get_auth_token());
  EXPECT_EQ(sink.events().back().name, "recording_stopped");
  expect_all_released();
}

TEST_F(RecordingFlowTest, PendingTranslationTypesTheTranslationWithoutAppOrContext) {
  std::optional<commands::TextProcessRequest> seen;
  std::atomic<bool> called{false};
  deps.api_base_url = [] { return std::string(" http://localhost:8080/ "); };
  deps.call_text_process_api = [&](const commands::TextProcessRequest& r) -> std::expected<std::string, std::string> {
    seen = r;
    called = true;
    return "Bonjour";
  };
  app.set_auth_token("tok");
  ASSERT_TRUE(start());
  app.set_input_context("field text");
  app.set_pending_post_action(state::PostAction::TranslateToTargetLanguage);
  mark_audio_sent(3);
  bool answered = false;
  on_tick = [&](int t) {
    if (t == 100) deliver("hello", true, true);
    // The translation runs on a thread of its own: virtual time waits until
    // its answer has reached the stop (bounded), however late the thread runs.
    const auto n = names();
    if (answered || std::find(n.begin(), n.end(), "text_process_started") == n.end()) return;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answered && std::chrono::steady_clock::now() < limit) {
      io.restart();
      answered = called && io.poll() > 0;
      if (!answered) std::this_thread::yield();
    }
  };
  EXPECT_EQ(stop(), "Bonjour");
  EXPECT_EQ(desktop.typed, std::vector<std::string>{"Bonjour"});
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->base_url, "http://127.0.0.1:8080");
  EXPECT_EQ(seen->action, "translate");
  EXPECT_EQ(seen->token, "tok");
  EXPECT_FALSE(seen->app_name);
  EXPECT_FALSE(seen->input_context);
  EXPECT_FALSE(app.pending_post_action.get());
  const auto n = names();
  EXPECT_NE(std::find(n.begin(), n.end(), "text_process_completed"), n.end());
}

TEST(ApiBaseUrl, LocalhostAndTrailingSlashes) {
  EXPECT_EQ(resolve_api_base_url(" https://api.example.com/v1/ "), "https://api.example.com/v1");
  EXPECT_EQ(resolve_api_base_url("http://localhost:3000/"), "http://127.0.0.1:3000");
  EXPECT_EQ(resolve_api_base_url("http://localhost"), "http://127.0.0.1");
  EXPECT_EQ(resolve_api_base_url("not a url/"), "not a url/");
}

TEST(RoundParams, FrameBitrateAndTransportRules) {
  protocol::ClientConfig c = protocol::default_client_config();
  struct Case { std::uint16_t frame, max; bool adaptive; std::uint32_t bitrate; RoundParams want; };
  for (const Case& k : {Case{30, 20, false, 6000, {true, 20, 20, 8000, false}},
                        Case{35, 20, false, 24000, {true, 40, 40, 24000, false}},
                        Case{55, 20, false, 24000, {true, 60, 60, 24000, false}},
                        Case{0, 100, false, 24000, {true, 20, 60, 24000, false}},
                        Case{20, 20, true, 24000, {true, 40, 60, 24000, true}}}) {
    c.opus_frame_ms = k.frame;
    c.opus_max_frame_ms = k.max;
    c.opus_adaptive = k.adaptive;
    c.opus_bitrate_bps = k.bitrate;
    EXPECT_EQ(round_params(c), k.want) << k.frame << "/" << k.max;
  }
  c.force_opus_transport = false;
  c.url = "WS://LOCALHOST:8080/ws";
  EXPECT_TRUE(uses_pcm_transport(c));
  c.url = "wss://x.example/?h=://0.0.0.0";
  EXPECT_TRUE(uses_pcm_transport(c));
  c.force_opus_transport = true;
  EXPECT_FALSE(uses_pcm_transport(c));
  config::Settings s;
  s.model = "   ";
  EXPECT_EQ(client_config_from_settings(s, "u", std::nullopt).model, "whisper-1");
}

}  // namespace
}  // namespace qv::session
