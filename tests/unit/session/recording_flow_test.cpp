// Start and stop of a recording against scripted ports: event order, what is
// typed, and that every ending leaves nothing held.
#include "audio/capture.hpp"
#include "platform/sim/sim_audio.hpp"
#include "recording_rig.hpp"
#include "runtime/clock_time_source.hpp"
#include "session/round_params.hpp"

namespace qv::session {
namespace {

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

// A microphone whose stream reports when it closes.
struct ClosingStream final : platform::InputStream {
  ClosingStream(std::unique_ptr<platform::InputStream> inner, std::function<void()> closed)
      : inner(std::move(inner)), closed(std::move(closed)) {}
  ~ClosingStream() override {
    inner.reset();
    closed();
  }
  platform::AudioResult<void> play() override { return inner->play(); }
  platform::AudioResult<void> pause() override { return inner->pause(); }
  std::unique_ptr<platform::InputStream> inner;
  std::function<void()> closed;
};
struct ClosingInput final : platform::AudioInput {
  platform::AudioResult<std::vector<std::shared_ptr<platform::InputDevice>>> input_devices() override {
    return mic.input_devices();
  }
  std::shared_ptr<platform::InputDevice> default_input_device() override { return mic.default_input_device(); }
  platform::AudioResult<std::unique_ptr<platform::InputStream>> build_input_stream(
      platform::InputDevice& device, const platform::StreamConfig& config, platform::StreamCallbacks callbacks) override {
    auto s = mic.build_input_stream(device, config, std::move(callbacks));
    if (!s) return std::unexpected(s.error());
    return std::make_unique<ClosingStream>(std::move(*s), [this] { closed(); });
  }
  platform::sim::SimAudioInput mic;
  std::function<void()> closed;
};

// The processing loop takes a microphone that closes during a live recording
// for a failed device and opens another: a discard must end the session first.
TEST_F(RecordingFlowTest, DiscardEndsTheSessionBeforeTheMicrophoneCloses) {
  ClosingInput input;
  platform::sim::SimMicSpec spec;
  spec.name = "Desk Mic";
  input.mic.add_device(spec);
  input.mic.set_default("Desk Mic");
  runtime::ClockTimeSource time(clock);
  ASSERT_TRUE(start());
  const auto session = *ctl.live_session();
  auto capture = std::make_shared<audio::AudioCapture>(input, time, audio::CaptureParams{});
  ASSERT_TRUE(capture->start());
  app.audio_capture.set(std::move(capture));
  std::optional<bool> recording_at_close;
  input.closed = [&] { recording_at_close = ctl.is_recording(session); };

  run([&]() -> boost::asio::awaitable<int> { co_await discard_recording(deps, session); co_return 0; }());
  ASSERT_TRUE(recording_at_close);
  EXPECT_FALSE(*recording_at_close) << "the microphone closed while the recording was still live";
  expect_all_released();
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
  std::optional<rest::TextProcessRequest> seen;
  std::atomic<bool> called{false};
  deps.api_base_url = [] { return std::string(" http://localhost:8080/ "); };
  deps.call_text_process_api = [&](const rest::TextProcessRequest& r) -> std::expected<std::string, std::string> {
    seen = r;
    called = true;
    return "Bonjour";
  };
  app.set_auth_token("tok");
  ASSERT_TRUE(start());
  app.set_input_context("field text");
  app.set_pending_post_action(state::PostAction::TranslateToTargetLanguage);
  mark_audio_sent(3);
  on_tick = [&](int t) {
    if (t == 100) deliver("hello", true, true);
    let_translation_answer(called);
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
