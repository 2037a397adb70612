#include "session/recording_start.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "config/settings_enums.hpp"
#include "core/log/log.hpp"
#include "overlay/overlay_geometry.hpp"
#include "protocol/ws_url.hpp"
#include "runtime/cas_guard.hpp"
#include "runtime/timed_wait.hpp"
#include "session/round_params.hpp"
#include "session/token_withdrawal.hpp"

namespace qv::session {
namespace {

constexpr const char* kTarget = "murmelin_lib::commands";
using state::RecordingState;
using StartAnswer = std::expected<void, std::string>;

bool live_recording(const RecordingDeps& d, SessionId s) { return d.controller.is_recording(s); }

void empty_audio_slots(RecordingDeps& d) {
  d.app.audio_capture.set(nullptr);
  d.app.audio_processor.set(nullptr);
  d.app.whisper_processor.set(nullptr);
}

// Ends the session the start made, tells the UI and answers `t`.
StartAnswer fail_start(RecordingDeps& d, SessionId s, const config::Settings& snap,
                       std::string t) {
  QV_ERROR(kTarget, "Recording setup failed: {}", t);
  d.controller.end_session(s, EndReason::StartFailed);
  empty_audio_slots(d);
  d.app_nap.enable_app_nap();
  if (snap.show_floating_window) d.overlay.hide();
  d.events.emit("recording_stopped", "");
  return std::unexpected(std::move(t));
}

// The session ended elsewhere while the start waited: release what the start
// opened, say nothing (the ending operation already told the UI).
StartAnswer quiet_end(RecordingDeps& d) {
  empty_audio_slots(d);
  d.app_nap.enable_app_nap();
  return {};
}

// False, showing nothing, when the session ended while the overlay's place
// was asked for.
boost::asio::awaitable<bool> show_overlay(RecordingDeps& d, RecordingGuards& g, SessionId session,
                                          const config::Settings& snap) {
  auto frame = co_await d.desktop.get_cursor_screen_frame();
  if (frame) {
    QV_INFO(kTarget, "Overlay: cursor monitor frame ({}, {}, {}x{})", frame->x, frame->y, frame->width,
            frame->height);
  } else {
    frame = co_await d.overlay.monitor_logical_frame();
  }
  if (!live_recording(d, session)) co_return false;
  if (frame) {
    const auto p = overlay::overlay_position(*frame);
    d.overlay.move_logical(p.x, p.y);
  }
  d.overlay.reset_overlay_size();
  if (!g.overlay_panel_ready.load()) {
    d.overlay.show_overlay_native();
    g.overlay_panel_ready.store(true);
  } else {
    d.overlay.raise_overlay();
  }
  QV_INFO(kTarget, "Overlay shown immediately (voice_input_animation_mode={})",
          config::enum_name(snap.voice_input_animation_mode));
  co_return true;
}

boost::asio::awaitable<void> delayed_reemit(RecordingDeps& d) {
  co_await runtime::async_sleep_for(d.clock, std::chrono::milliseconds(200));
  const auto r = d.app.get_recording_state();
  if (r == RecordingState::Recording || r == RecordingState::Locked) {
    d.events.emit("recording_started", nullptr);
  } else {
    QV_INFO(kTarget, "Skipping delayed recording_started re-emit: state is {}", state::to_string(r));
  }
}

boost::asio::awaitable<void> capture_input_context(RecordingDeps& d, SessionId session,
                                                  std::shared_ptr<state::Guarded<std::optional<std::string>>> captured) {
  auto ctx = co_await d.desktop.get_focused_input_context();
  const auto len = ctx ? fmt::format("Some({})", ctx->size()) : std::string("None");
  captured->set(ctx);
  if (d.controller.is_live(session)) d.app.set_input_context(std::move(ctx));
  QV_INFO(kTarget, "Async input context capture finished: context_len={}", len);
}

std::optional<std::string> preferred_device(const config::Settings& snap) {
  for (const auto& p : snap.mic_preferences) {
    if (!p.enabled) continue;
    if (p.device_id == config::kSystemDefaultDeviceId) return std::nullopt;
    return p.device_id;
  }
  return std::nullopt;
}

// The start ends here with this answer; none: it goes on.
using Ending = std::optional<StartAnswer>;
using CapturedContext = std::shared_ptr<state::Guarded<std::optional<std::string>>>;

// The session controller decides from the state: a new session, or an answer.
std::optional<SessionId> claim_session(RecordingDeps& d, std::optional<SessionId> expected, StartAnswer& answer) {
  const StartClaim claim = d.controller.claim_start(expected);
  switch (claim.verdict) {
    case StartVerdict::AlreadyRecording:
      QV_INFO(kTarget, "Already recording, re-emitting recording_started event");
      d.events.emit("recording_started", nullptr);
      return std::nullopt;
    case StartVerdict::Busy:
      QV_WARN(kTarget, "Cannot start recording: current state is {}", state::to_string(claim.seen));
      answer = std::unexpected(fmt::format("Cannot start recording: currently {}", state::to_string(claim.seen)));
      return std::nullopt;
    case StartVerdict::Stale:
      // The trigger's session ended before its delay ran out.
      return std::nullopt;
    case StartVerdict::BeginNew:
    case StartVerdict::PromotePending: break;
  }
  return claim.session;
}

// The application the text goes to, asked before anything is shown. Either
// answer may be slow (a busy X server): false, storing nothing, when the
// session ended meanwhile.
boost::asio::awaitable<bool> remember_target(RecordingDeps& d, SessionId session) {
  const auto pid = co_await d.desktop.get_frontmost_app_pid();
  if (!live_recording(d, session)) co_return false;
  const auto name = co_await d.desktop.get_frontmost_app_name();
  if (!live_recording(d, session)) co_return false;
  d.app.previous_pid.set(pid);
  d.app.previous_app_name.set(name);
  d.app.set_input_context(std::nullopt);
  QV_INFO(kTarget, "Saved frontmost app identity: PID={}, name={}", pid ? fmt::format("Some({})", *pid) : "None",
          name ? fmt::format("Some(\"{}\")", *name) : "None");
  co_return true;
}

// The microphone opens on its own thread while the overlay shows; its answer
// comes through the slot.
runtime::OneShot<audio::CaptureInitResult> open_microphone(RecordingDeps& d, const config::Settings& snap) {
  runtime::OneShot<audio::CaptureInitResult> slot;
  audio::CaptureInitRequest request;
  request.mic_preferences = snap.mic_preferences;
  request.params = audio::CaptureParams{1024, 16000, 0.01f, 1};
  request.voice_mode = snap.voice_mode;
  request.whisper_strategy = snap.whisper_strategy;
  d.start_capture(std::move(request), slot);
  return slot;
}

// Feedback before any slow step. False, with nothing shown or announced, when
// the session ended while the overlay was placed: the page must not hear
// recording_started after the ending's recording_stopped.
boost::asio::awaitable<bool> give_feedback(RecordingDeps& d, RecordingGuards& g, SessionId session,
                                           const config::Settings& snap) {
  if (snap.show_floating_window) {
    const bool shown = co_await show_overlay(d, g, session, snap);
    if (!shown) co_return false;
  }
  d.events.emit("recording_started", nullptr);
  QV_INFO(kTarget, "UI updated: recording state set, overlay shown, event emitted");
  if (snap.show_floating_window) boost::asio::co_spawn(d.executor, delayed_reemit(d), boost::asio::detached);
  co_return true;
}

// Context of the focused field, racing START_MIC. The capture writes into
// this start's own slot: one that finishes late never reaches a later
// recording's START_MIC.
CapturedContext start_context_capture(RecordingDeps& d, SessionId session, const config::Settings& snap) {
  auto captured = std::make_shared<state::Guarded<std::optional<std::string>>>();
  if (snap.capture_input_context) {
    boost::asio::co_spawn(d.executor, capture_input_context(d, session, captured), boost::asio::detached);
  } else {
    QV_INFO(kTarget, "Input context capture disabled by settings");
  }
  return captured;
}

// The microphone's answer: the self-check outcome, or the failed start's answer.
boost::asio::awaitable<std::expected<audio::MicSelfCheckResult, StartAnswer>> await_microphone(
    RecordingDeps& d, SessionId session, const config::Settings& snap,
    runtime::OneShot<audio::CaptureInitResult>& slot) {
  auto mic = co_await slot.async_wait();
  // A stop or discard came meanwhile and has told the UI; whatever the
  // microphone answered, the start only lets go of it.
  if (!live_recording(d, session)) {
    QV_INFO(kTarget, "Recording was stopped during audio setup (state={}), aborting start_recording",
            state::to_string(d.app.get_recording_state()));
    co_return std::unexpected(quiet_end(d));
  }
  if (!mic) {
    const std::string e(runtime::to_string(mic.error()));
    QV_ERROR(kTarget, "Audio capture init thread crashed: {}", e);
    co_return std::unexpected(fail_start(d, session, snap, fmt::format("Audio capture init thread crashed: {}", e)));
  }
  if (!*mic) {
    const std::string e = mic->error();
    QV_ERROR(kTarget, "Failed to start audio capture: {}", e);
    if (auto old = d.app.streaming_client.take()) {
      boost::asio::co_spawn(d.executor, d.streaming.disconnect(*old), boost::asio::detached);
    }
    d.events.emit("connection_state_changed", "disconnected");
    co_return std::unexpected(fail_start(d, session, snap, fmt::format("Failed to start microphone: {}", e)));
  }
  audio::MicSelfCheckResult check = std::move(**mic);
  audio::notify_audio_device_auto_switched(d.events, preferred_device(snap), check.selected_device,
                                           "mic_self_check");
  co_return check;
}

// Audio flows from here; the loop holds it until the service is ready.
void start_audio(RecordingDeps& d, const config::Settings& snap, audio::MicSelfCheckResult check) {
  d.start_processing(std::move(check.receiver), std::move(check.prefetched),
                     snap.voice_mode == config::VoiceMode::Whisper);
}

// A connection that failed: the authentication handling, then the failure
// ending, or a quiet one when the recording ended meanwhile.
Ending connect_failed(RecordingDeps& d, SessionId session, const config::Settings& snap, const AppError& error) {
  const std::string e = app_error_to_string(error);
  d.events.emit("connection_state_changed", "failed");
  const bool auth = e.find("Authentication failed") != std::string::npos;
  if (auth) {
    QV_WARN(kTarget, "[start_recording] Auth token invalid — emitting auth_token_invalid");
    // A running connection manager hears of the cleared token and waits
    // for the next one; it keeps its flag, so a sign-in never starts a second.
    sign_out_rejected_token(d.app, d.events);
  }
  if (!live_recording(d, session)) {
    QV_INFO(kTarget,
            "WebSocket connect failed AFTER user already stopped recording (auth_error={}); suppressing late "
            "error popup",
            auth);
    return quiet_end(d);
  }
  return fail_start(d, session, snap, fmt::format("Failed to connect to server: {}", e));
}

// Opens a connection of the recording's own and publishes it.
boost::asio::awaitable<Ending> connect_new(RecordingDeps& d, SessionId session, const config::Settings& snap,
                                           const std::string& url) {
  QV_INFO(kTarget, "No existing connection, creating new WebSocket connection to: {}", protocol::url_for_log(url));
  d.events.emit("connection_state_changed", "connecting");
  auto client = d.streaming.new_client(client_config_from_settings(snap, url, d.app.get_auth_token()));
  auto results = co_await d.streaming.connect(client);
  if (!results) co_return connect_failed(d, session, snap, results.error());
  if (!live_recording(d, session)) {
    QV_INFO(kTarget, "Recording was cancelled while WebSocket was connecting; closing late connection");
    co_await d.streaming.disconnect(client);
    co_return StartAnswer{};
  }
  QV_INFO(kTarget, "WebSocket authenticated successfully");
  d.events.emit("connection_state_changed", "connected");
  auto replaced = d.app.streaming_client.exchange(client);
  // A replaced client would otherwise keep its socket and tasks.
  if (replaced && !replaced->same_connection(client)) {
    boost::asio::co_spawn(d.executor, d.streaming.disconnect(*replaced), boost::asio::detached);
  }
  d.streaming.spawn_transcription_handler(std::move(*results), HandlerKind::Recording);
  watch_token_withdrawal({d.app, d.events, d.streaming, d.clock, d.executor}, client);
  co_return std::nullopt;
}

// Reuses the published connection or opens one.
boost::asio::awaitable<Ending> ensure_connection(RecordingDeps& d, SessionId session, const config::Settings& snap,
                                                 const std::string& url) {
  auto published = d.app.streaming_client.get();
  if (published && published->is_session_ready()) {
    QV_INFO(kTarget, "Using existing WebSocket connection");
    published->set_heartbeat_enabled(false);
    QV_INFO(kTarget, "Stopped heartbeat on existing connection to prevent interference during recording");
    co_return std::nullopt;
  }
  co_return co_await connect_new(d, session, snap, url);
}

// The connection carries this recording's settings from here.
void apply_settings(RecordingDeps& d, const config::Settings& snap, const std::string& url) {
  QV_INFO(kTarget, "Updating WebSocket client config with language={}, opus_adaptive={}, force_opus={}",
          snap.language, snap.opus_adaptive, snap.force_opus_transport);
  if (auto c = d.app.streaming_client.get()) c->set_config(client_config_from_settings(snap, url, d.app.get_auth_token()));
}

// The audio path first, then START_MIC naming the round.
boost::asio::awaitable<Result<void>> send_start_mic(RecordingDeps& d, SessionId session,
                                                    const protocol::WebSocketClient& client,
                                                    std::optional<std::string> app_name,
                                                    std::optional<std::string> context) {
  const auto sid = client.get_active_session_id();
  if (!sid) co_return std::unexpected(AppError(ProtocolError::connection_closed()));
  const auto config = client.config();
  const RoundParams p = round_params(config);
  if (auto r = d.streaming.prepare_round(client, p.opus, p.frame_ms, p.max_frame_ms, p.bitrate_bps, p.adaptive); !r) {
    co_return std::unexpected(r.error());
  }
  if (p.opus) {
    QV_INFO(kTarget, "Opus encoder initialized: frame={}ms, bitrate={}bps, adaptive={}, max_frame={}ms", p.frame_ms,
            p.bitrate_bps, p.adaptive, p.max_frame_ms);
    if (p.adaptive) {
      QV_INFO(kTarget,
              "Opus adaptive probe armed: url={}, force_opus={}, probe_interval={}s, poor_rtt>={}ms, good_rtt<={}ms",
              protocol::url_for_log(config.url), config.force_opus_transport, 2, 400, 250);
    }
  } else {
    QV_INFO(kTarget, "Using raw PCM transport ({}ms batching) for local backend", 600);
  }
  const std::string round = new_round_id();
  client.set_expected_round_id(round);
  d.controller.arm_round(session, round);
  auto msg = build_start_mic(config, p, {*sid, state::now_ms(d.clock), round, std::move(app_name), std::move(context)});
  QV_DEBUG(kTarget,
           "START_MIC payload prepared: round_id={}, mode={}, language={}, format={}, sample_rate=16000, "
           "opus_frame_ms={}, opus_adaptive={}",
           round, *msg.payload->mode, config.language, *msg.payload->format, p.frame_ms, p.adaptive);
  co_return co_await d.streaming.send_message(client, std::move(msg));
}

// START_MIC goes out on the client taken from the slot, so no other operation
// uses it until the round is open; then the client is published again,
// unless the recording ended meanwhile.
boost::asio::awaitable<StartAnswer> open_round(RecordingDeps& d, SessionId session, const config::Settings& snap,
                                               const CapturedContext& captured) {
  QV_INFO(kTarget, "Sending START_MIC...");
  auto client = d.app.streaming_client.get();
  if (!client || !client->is_session_ready()) co_return fail_start(d, session, snap, "WebSocket not connected");
  auto app_name = d.app.saved_frontmost_app_name();
  auto context = snap.capture_input_context ? captured->get() : std::nullopt;
  d.app.streaming_client.take();

  const auto started = co_await send_start_mic(d, session, *client, std::move(app_name), std::move(context));
  if (!started) {
    const std::string e = app_error_to_string(started.error());
    QV_ERROR(kTarget, "Failed to start streaming: {}", e);
    co_await d.streaming.disconnect(*client);
    d.events.emit("connection_state_changed", "disconnected");
    co_return fail_start(d, session, snap, fmt::format("Failed to start streaming: {}", e));
  }
  if (!live_recording(d, session)) {
    QV_INFO(kTarget, "Recording was cancelled while START_MIC was in flight; closing late stream");
    co_await d.streaming.disconnect(*client);
    co_return StartAnswer{};
  }
  d.app.streaming_client.set(*client);
  QV_INFO(kTarget, "Recording started successfully (heavy setup complete)");
  co_return StartAnswer{};
}

}  // namespace

boost::asio::awaitable<StartAnswer> start_recording(RecordingDeps& d, RecordingGuards& g,
                                                    std::optional<SessionId> expected) {
  // One start at a time.
  const auto guard = runtime::CasGuard::try_claim(g.start_in_progress);
  if (!guard) {
    QV_WARN(kTarget, "start_recording already in progress, ignoring duplicate call");
    co_return StartAnswer{};
  }
  StartAnswer answer;
  const auto session = claim_session(d, expected, answer);
  if (!session) co_return answer;

  QV_INFO(kTarget, "Starting recording...");
  d.app_nap.disable_app_nap();
  // A local, not a condition: g++ 12 miscompiles a co_await inside an if.
  const bool targeted = co_await remember_target(d, *session);
  if (!targeted) {
    QV_INFO(kTarget,
            "Recording was stopped while its target application was read (state={}), aborting start_recording",
            state::to_string(d.app.get_recording_state()));
    co_return quiet_end(d);
  }
  const config::Settings snap = d.app.read_settings();
  // The controller already set Recording and the start instant.
  d.app.reset_transcription_state(std::string());
  d.app.set_error(std::nullopt);

  auto slot = open_microphone(d, snap);
  const bool announced = co_await give_feedback(d, g, *session, snap);
  // Not announced: the session has ended, and the microphone's answer below
  // ends the start.
  const CapturedContext captured =
      announced ? start_context_capture(d, *session, snap) : std::make_shared<CapturedContext::element_type>();
  auto mic = co_await await_microphone(d, *session, snap, slot);
  if (!mic) co_return mic.error();
  start_audio(d, snap, std::move(*mic));

  const std::string url = d.websocket_url();
  if (auto ended = co_await ensure_connection(d, *session, snap, url)) co_return *ended;
  apply_settings(d, snap, url);
  co_return co_await open_round(d, *session, snap, captured);
}

}  // namespace qv::session
