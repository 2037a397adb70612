// The start and stop of a recording against scripted ports on virtual time:
// a desktop, an overlay and a streaming port that record what they were asked
// and can be told to fail or to stall, and a fixture that runs one operation
// to its end, 10 ms per turn. Single-threaded: the operations run on the
// fixture's io_context, polled from the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/sim/sim_power_assertions.hpp"
#include "recording_sink.hpp"
#include "runtime/timed_wait.hpp"
#include "runtime/virtual_clock.hpp"
#include "session/recording_start.hpp"
#include "session/recording_stop.hpp"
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
  boost::asio::awaitable<std::optional<std::int32_t>> get_frontmost_app_pid() override {
    return after(clock, front_ms, front);
  }
  boost::asio::awaitable<std::optional<std::string>> get_frontmost_app_name() override {
    return ready(std::optional<std::string>("Editor"));
  }
  boost::asio::awaitable<bool> activate_app_by_pid(std::int32_t pid) override {
    activations++;
    if (follow_activation) front = pid;
    return ready(true);
  }
  boost::asio::awaitable<std::optional<platform::Rect>> get_cursor_screen_frame() override {
    return after(clock, frame_ms, std::optional<platform::Rect>(platform::Rect{0, 0, 1920, 1080}));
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
    if (inject_error) return ready(Result<void>(std::unexpected(*inject_error)));
    typed.push_back(std::move(text));
    if (clock) typed_at = clock->now_steady();
    return ready(Result<void>{});
  }
  std::optional<std::int32_t> front = kEditor;
  std::optional<std::string> field_before;
  std::optional<platform::Point> caret;
  runtime::Clock* clock = nullptr;  // with read_ms: field and caret reads take that long
  int read_ms = 0;
  // With clock: the frontmost query and the pointer's screen take that long
  // (a busy X server).
  int front_ms = 0, frame_ms = 0;
  std::optional<runtime::SteadyTime> typed_at;  // with clock: when the last text was typed
  bool follow_activation = true;
  std::optional<AppError> inject_error;
  int activations = 0;
  std::vector<std::string> typed;
};

struct FakeStreaming final : StreamingPort {
  protocol::WebSocketClient new_client(protocol::ClientConfig c) override { return protocol::WebSocketClient(c); }
  boost::asio::awaitable<Result<protocol::ResultQueue>> connect(protocol::WebSocketClient c) override {
    if (on_connect) on_connect();
    if (connect_delay.count() > 0) co_await runtime::async_sleep_for(*clock, connect_delay);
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
    if (on_send) on_send(m);
    if (m.type == protocol::ClientMessageType::START_MIC && start_mic_delay.count() > 0)
      co_await runtime::async_sleep_for(*clock, start_mic_delay);
    if (send_error) co_return std::unexpected(*send_error);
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
  std::optional<AppError> connect_error, send_error;
  // Time taken by connect and by the START_MIC send, on `clock`.
  runtime::Clock* clock = nullptr;
  std::chrono::milliseconds connect_delay{0}, start_mic_delay{0};
  // Run inside connect and send_message, before they answer.
  std::function<void()> on_connect;
  std::function<void(const protocol::ClientMessage&)> on_send;
  std::vector<protocol::ClientMessage> sent;
  int connects = 0, disconnects = 0, sync_stops = 0;
};

class RecordingFlowTest : public ::testing::Test {
 public:
  RecordingFlowTest() {
    streaming.clock = &clock;
    auto s = app.read_settings();
    s.capture_input_context = false;
    app.store_settings(s);
  }

  // Runs `op` to its end on virtual time, 10 ms per turn, at most `limit_ms`.
  template <class T>
  T run(boost::asio::awaitable<T> op, int limit_ms = 30000) {
    std::optional<T> out;
    spawn(std::move(op), out);
    drive([&] { return out.has_value(); }, limit_ms);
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
  // Starts `op`; its answer lands in `out`.
  template <class T>
  void spawn(boost::asio::awaitable<T> op, std::optional<T>& out) {
    boost::asio::co_spawn(io, std::move(op), [&out](std::exception_ptr e, T v) {
      if (e) std::rethrow_exception(e);
      out = std::move(v);
    });
  }
  // Runs the io_context on virtual time, 10 ms per turn, until `done` or
  // `limit_ms` have passed; `on_tick` acts between the turns.
  void drive(const std::function<bool()>& done, int limit_ms) {
    for (int t = 0; t <= limit_ms && !done(); t += 10) {
      io.restart();
      io.poll();
      if (done()) break;
      if (on_tick) on_tick(t);
      clock.advance_ms(10);
      std::this_thread::yield();
      io.restart();
      io.poll();
    }
  }
  // The voice translation runs on a thread of its own: once it has been
  // called, virtual time stands still (bounded in real time) until its answer
  // has reached the stop, however late the thread runs. For `on_tick`.
  void let_translation_answer(const std::atomic<bool>& called) {
    const auto n = names();
    if (translation_answered || std::find(n.begin(), n.end(), "text_process_started") == n.end()) return;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!translation_answered && std::chrono::steady_clock::now() < limit) {
      io.restart();
      translation_answered = called && io.poll() > 0;
      if (!translation_answered) std::this_thread::yield();
    }
  }
  bool translation_answered = false;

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
  // Takes the capture's answer slot in place of the immediate answer.
  std::function<void(runtime::OneShot<audio::CaptureInitResult>)> on_capture;
  std::function<void(int)> on_tick;
  int captures = 0;  // microphones opened
  RecordingDeps deps{app,
                     ctl,
                     sink,
                     nap,
                     clock,
                     overlay,
                     desktop,
                     streaming,
                     [this](audio::CaptureInitRequest, runtime::OneShot<audio::CaptureInitResult> slot) {
                       ++captures;
                       if (on_capture) on_capture(slot);
                       else if (mic_error) slot.set(std::unexpected(*mic_error));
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

}  // namespace
}  // namespace qv::session
