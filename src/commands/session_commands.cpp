// start_recording, stop_recording, reset_recording_state, get_app_state,
// show_main_window, update_auth_state.
#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "audio/capture.hpp"
#include "commands/command_args.hpp"
#include "commands/command_bodies.hpp"
#include "config/credential_policy.hpp"
#include "core/log/log.hpp"
#include "protocol/websocket_client.hpp"

namespace qv::commands::body {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::commands";

CommandResult fail(std::string_view text) { return std::unexpected(std::string(text)); }

boost::asio::awaitable<void> disconnect(CommandDeps& d, protocol::WebSocketClient client) {
  if (d.voice.streaming) {
    co_await d.voice.streaming->disconnect(std::move(client));
  } else {
    co_await protocol::disconnect(std::move(client));
  }
}

// Stops and drops the capture under its own lock, so the microphone is free
// when the command answers.
void release_capture(state::AppState& app) {
  app.audio_capture.with_write([](state::AudioCaptureHandle& capture) {
    if (capture) capture->stop();
    capture.reset();
  });
}

// Takes the published client out, unless a recording is active: its client
// stays where it is and `in_use` is set. The check and the removal share the
// slot's lock, as the connection manager's do.
std::optional<protocol::WebSocketClient> take_unless_recording(state::AppState& app, bool& in_use) {
  return app.streaming_client.with_write(
      [&](std::optional<protocol::WebSocketClient>& slot) -> std::optional<protocol::WebSocketClient> {
        in_use = app.is_recording_active();
        if (in_use) return std::nullopt;
        return std::exchange(slot, std::nullopt);
      });
}

// A recording under way when the user signs out has lost its connection with
// the sign-out: it ends now, typing the text the user saw (its stop finds
// no connection and waits for nothing), instead of keeping the microphone
// open until someone stops it.
void end_recording_on_sign_out(CommandDeps& d, const state::AppState& app) {
  const auto st = app.get_recording_state();
  const bool running = st == state::RecordingState::Recording || st == state::RecordingState::Locked;
  if (!running || !d.voice.stop_recording) return;
  QV_INFO(kTarget, "Sign-out during a recording: stopping it with the text so far");
  boost::asio::co_spawn(
      d.executor, [stop = d.voice.stop_recording]() -> boost::asio::awaitable<void> { (void)co_await stop(); },
      boost::asio::detached);
}

}  // namespace

std::expected<state::AppState*, std::string> app_state(CommandDeps& d, const Call& call) {
  if (!d.managed.is_managed())
    return std::unexpected(fmt::format("state not managed for field `state` on command `{}`", call.name));
  return &d.managed.state();
}

Async start_recording(CommandDeps& d, Call) {
  if (!d.voice.start_recording) co_return fail(kNoVoiceInput);
  auto r = co_await d.voice.start_recording();
  if (!r) co_return fail(r.error());
  co_return Answer(nullptr);
}

Async stop_recording(CommandDeps& d, Call) {
  if (!d.voice.stop_recording) co_return fail(kNoVoiceInput);
  auto text = co_await d.voice.stop_recording();
  co_return Answer(std::move(text));
}

CommandResult reset_recording_state(CommandDeps& d, const Call& call) {
  auto app = app_state(d, call);
  if (!app) return fail(app.error());
  state::AppState& a = **app;
  QV_INFO(kTarget, "Resetting recording state...");
  // The live session ends through its owner, which also releases the power
  // assertion; without a voice input there is no owner to ask. It ends before
  // the microphone closes, so the processing loop sees a finished recording
  // rather than a lost microphone to recover.
  if (!d.voice.end_live_session || !d.voice.end_live_session()) a.set_recording_state(state::RecordingState::Idle);
  release_capture(a);
  a.audio_processor.set(nullptr);
  a.set_recording_started_at(std::nullopt);
  a.set_pending_post_action(std::nullopt);
  a.set_error(std::nullopt);
  d.events.emit("recording_stopped", "");
  QV_INFO(kTarget, "Recording state reset to Idle");
  return Answer(nullptr);
}

CommandResult get_app_state(CommandDeps& d, const Call& call) {
  auto app = app_state(d, call);
  if (!app) return fail(app.error());
  return (*app)->snapshot().to_json();
}

Async show_main_window(CommandDeps& d, Call) {
  d.shell.post([&shell = d.shell] {
    platform::Window* w = shell.window("main");
    if (!w) return;
    (void)w->show();
    (void)w->set_focus();
    QV_INFO(kTarget, "Main window shown (from frontend splash)");
  });
  co_return Answer(nullptr);
}

Async update_auth_state(CommandDeps& d, Call call) {
  ArgReader args(call);
  auto signed_in = args.boolean("isSignedIn");
  if (!signed_in) co_return fail(signed_in.error());
  auto token = args.optional_text("authToken");
  if (!token) co_return fail(token.error());
  if (*token && !config::is_token_text(**token)) {
    // It would travel as a header of every authenticated request.
    QV_WARN(kTarget, "Auth state update refused: malformed token (len={})", (*token)->size());
    co_return fail("the sign-in token holds characters other than base64url and \".\"");
  }
  auto app = app_state(d, call);
  if (!app) co_return fail(app.error());
  state::AppState& a = **app;

  // The page repeats its sign-in on every load: the same user with the same
  // token keeps the live connection (and any recording on it).
  const bool unchanged = *signed_in && token->has_value() && a.is_signed_in() && a.get_auth_token() == *token;
  a.signed_in.set(*signed_in);
  a.set_auth_token(*token);
  QV_INFO(kTarget, "Auth state updated: is_signed_in={}, has_token={}", *signed_in, token->has_value());
  if (unchanged && a.streaming_client.get()) {
    QV_INFO(kTarget, "Auth state unchanged — keeping the persistent WebSocket");
    co_return Answer(nullptr);
  }

  if (!*signed_in) {
    auto client = a.streaming_client.take();
    if (client) {
      QV_INFO(kTarget, "Sign-out: disconnecting WebSocket for immediate device offline notification");
      co_await disconnect(d, std::move(*client));
    }
    end_recording_on_sign_out(d, a);
  }
  if (token->has_value()) {
    bool in_use = false;
    auto client = take_unless_recording(a, in_use);
    if (in_use) {
      // The recording keeps its connection to the end; the manager then
      // replaces it with one on the new token.
      QV_INFO(kTarget, "Recording in progress — the persistent WebSocket reconnects with the updated auth token after it");
      if (!a.connection_manager_running.load() && d.voice.start_connection_manager) {
        (void)d.voice.start_connection_manager();
      }
    } else if (client) {
      QV_INFO(kTarget, "Disconnecting persistent WebSocket to reconnect with updated auth token");
      co_await disconnect(d, std::move(*client));
    } else if (a.connection_manager_running.load()) {
      QV_INFO(kTarget, "No existing WebSocket client but connection manager is running — it will reconnect");
    } else {
      QV_INFO(kTarget, "No existing WebSocket client and connection manager not running — re-spawning");
      if (d.voice.start_connection_manager) (void)d.voice.start_connection_manager();
    }
  }
  co_return Answer(nullptr);
}

}  // namespace qv::commands::body
