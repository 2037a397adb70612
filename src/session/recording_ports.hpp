// What starting and stopping a recording need from the parts around them,
// kept narrow so the session code runs against the simulated desktop and a
// fake service as well as the real shell. Every member may be called from
// the runtime's threads; none may block for long unless it says so.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "audio/mic_switching.hpp"
#include "core/errors/app_error.hpp"
#include "events/event_sink.hpp"
#include "platform/app_nap.hpp"
#include "platform/geometry.hpp"
#include "protocol/messages.hpp"
#include "protocol/websocket_client.hpp"
#include "rest/text_process_client.hpp"
#include "runtime/one_shot.hpp"
#include "session/session_controller.hpp"
#include "session/transcription_result.hpp"
#include "state/app_state.hpp"

namespace qv::session {

// The window "overlay", which lives on the UI thread. The commands hand
// their work to that thread and return at once (without a window they do
// nothing); the queries answer asynchronously, none when the UI thread does
// not answer in time. Any thread may call; nothing here blocks.
class OverlayPort {
 public:
  virtual ~OverlayPort() = default;
  virtual void move_logical(double x, double y) = 0;
  virtual void reset_overlay_size() = 0;  // 720 x 160
  virtual void show_overlay_native() = 0;
  // Raises the already-built panel; when that fails the UI thread logs it
  // and falls back to a plain show.
  virtual void raise_overlay() = 0;
  virtual void hide() = 0;
  // Logical frame (origin included) of the monitor that holds the overlay;
  // none when unknown.
  virtual boost::asio::awaitable<std::optional<platform::Rect>> monitor_logical_frame() = 0;
  // The overlay's centre in logical units; none when its frame is unknown.
  virtual boost::asio::awaitable<std::optional<platform::Point>> centre_logical() = 0;
};

// The focused-application queries, activation and typing. The desktop calls
// may block (the platform bounds them), so each runs on the blocking-work
// pool and resumes the awaiting coroutine on its own executor: the io thread
// never waits on the desktop.
class DesktopPort {
 public:
  virtual ~DesktopPort() = default;
  virtual boost::asio::awaitable<std::optional<std::int32_t>> get_frontmost_app_pid() = 0;
  virtual boost::asio::awaitable<std::optional<std::string>> get_frontmost_app_name() = 0;
  virtual boost::asio::awaitable<bool> activate_app_by_pid(std::int32_t pid) = 0;
  virtual boost::asio::awaitable<std::optional<platform::Rect>> get_cursor_screen_frame() = 0;
  virtual boost::asio::awaitable<std::optional<std::string>> get_focused_input_context() = 0;
  virtual boost::asio::awaitable<std::optional<std::string>> snapshot_focused_text() = 0;
  virtual boost::asio::awaitable<std::optional<platform::Point>> get_focused_element_position() = 0;
  // Types `text` with the method active in AppState (its read lock held
  // until typing ends). Errors: the method's injection error, or a System
  // error when the blocking pool no longer runs work.
  virtual boost::asio::awaitable<Result<void>> inject_at_cursor(std::string text) = 0;
};

// The streaming client's round operations that belong to the send path.
class StreamingPort {
 public:
  virtual ~StreamingPort() = default;
  virtual protocol::WebSocketClient new_client(protocol::ClientConfig config) = 0;
  virtual boost::asio::awaitable<Result<protocol::ResultQueue>> connect(protocol::WebSocketClient client) = 0;
  virtual boost::asio::awaitable<void> disconnect(protocol::WebSocketClient client) = 0;
  virtual boost::asio::awaitable<Result<void>> send_message(protocol::WebSocketClient client,
                                                            protocol::ClientMessage message) = 0;
  // Prepares the client's audio path for a round (transport, frame, bitrate,
  // encoder; per-round counters reset). Encoder errors come back as errors.
  virtual Result<void> prepare_round(const protocol::WebSocketClient& client, bool opus, std::uint16_t frame_ms,
                                     std::uint16_t max_frame_ms, std::uint32_t bitrate_bps, bool adaptive) = 0;
  // Audio already queued by the processing loop stops being sent.
  virtual void stop_audio_sending(const protocol::WebSocketClient& client) = 0;
  // Sends what the encoder or the PCM batch still holds; each frame sent
  // counts in the packet counter.
  virtual Result<void> finish_round(const protocol::WebSocketClient& client) = 0;
  // Queues STOP_MIC without waiting (discard).
  virtual void send_stop_mic_sync(const protocol::WebSocketClient& client) = 0;
  // Drains the connection's results into AppState for as long as it is open.
  virtual void spawn_transcription_handler(protocol::ResultQueue results, HandlerKind kind) = 0;
  virtual void spawn_post_recording_heartbeat(const protocol::WebSocketClient& client) = 0;
};

// Starts the processing loop of one recording on its own thread.
using ProcessingStarter = std::function<void(audio::ChunkReceiver receiver, std::vector<audio::AudioChunk> prefetched,
                                             bool whisper_mode)>;
// Starts the capture-initialisation thread, which fills `slot` exactly once
// (or closes it when it dies).
using CaptureStarter =
    std::function<void(audio::CaptureInitRequest request, runtime::OneShot<audio::CaptureInitResult> slot)>;
// Runs a blocking call on the blocking-work pool.
using BlockingRunner = std::function<void(std::function<void()>)>;

struct RecordingDeps {
  state::AppState& app;
  SessionController& controller;
  events::EventSink& events;
  platform::AppNap& app_nap;
  runtime::Clock& clock;
  OverlayPort& overlay;
  DesktopPort& desktop;
  StreamingPort& streaming;
  CaptureStarter start_capture;
  ProcessingStarter start_processing;
  BlockingRunner run_blocking;
  boost::asio::any_io_executor executor;
  std::function<std::string()> websocket_url;
  std::int32_t own_pid = 0;
  // The REST base of the service and the blocking text-processing call
  // (voice translation); without them a pending translation is dropped.
  std::function<std::string()> api_base_url;
  std::function<std::expected<std::string, std::string>(const rest::TextProcessRequest&)> call_text_process_api;
  // Starts watching the field the text went into (raw text, typed text, the
  // target's pid, the field's text before); empty: no correction collection.
  std::function<void(std::optional<std::string>, std::string, std::int32_t, std::optional<std::string>)>
      register_pending;
};

}  // namespace qv::session
