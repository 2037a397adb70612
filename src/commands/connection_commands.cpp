// connect_websocket, disconnect_websocket, test_websocket_connection and the
// microphone listings. Listing blocks on the audio layer, so it runs on the
// blocking pool.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>

#include "commands/command_args.hpp"
#include "commands/command_bodies.hpp"
#include "commands/mic_config.hpp"
#include "commands/thread_hops.hpp"
#include "core/log/log.hpp"
#include "protocol/send_path.hpp"
#include "protocol/transport.hpp"
#include "protocol/ws_url.hpp"
#include "session/round_params.hpp"
#include "session/token_withdrawal.hpp"

namespace qv::commands::body {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::commands";

CommandResult fail(std::string_view text) { return std::unexpected(std::string(text)); }

using Listing = std::expected<std::vector<audio::AudioDevice>, std::string>;

// The devices, the listing's error text, or "Task join error: {}".
boost::asio::awaitable<std::expected<Listing, std::string>> list_devices(CommandDeps& d) {
  using Joined = std::expected<Listing, std::string>;
  auto list = [&d]() -> Joined {
    auto l = d.voice.list_input_devices();
    if (!l) return Listing(std::unexpected(app_error_to_string(l.error())));
    return Listing(std::move(*l));
  };
  auto failed = [](std::string what) { return Joined(std::unexpected(fmt::format("Task join error: {}", what))); };
  Joined dropped = std::unexpected(std::string("Task join error: task cancelled"));
  // Built before the await: temporaries inside an awaited expression are
  // destroyed twice by this compiler.
  auto task = on_blocking_pool<Joined>(d.run_blocking, std::move(list), failed, std::move(dropped));
  auto r = co_await std::move(task);
  co_return r;
}

std::string quoted_names(const std::vector<audio::AudioDevice>& devices) {
  std::string out = "[";
  for (std::size_t i = 0; i < devices.size(); ++i) out += fmt::format("{}\"{}\"", i ? ", " : "", devices[i].name);
  return out + "]";
}

Answer devices_json(const std::vector<audio::AudioDevice>& devices) {
  Answer out = Answer::array();
  for (const auto& dev : devices) out.push_back(dev.to_json());
  return out;
}

Answer preferences_json(const std::vector<config::MicPreference>& list) {
  Answer out = Answer::array();
  for (const auto& p : list) out.push_back(Answer{{"device_id", p.device_id}, {"enabled", p.enabled}});
  return out;
}

}  // namespace

Async get_audio_devices(CommandDeps& d, Call) {
  if (!d.voice.list_input_devices) co_return fail(kNoVoiceInput);
  auto joined = co_await list_devices(d);
  if (!joined) co_return fail(joined.error());
  if (!*joined) co_return fail(joined->error());
  const auto& devices = **joined;
  QV_INFO(kTarget, "Enumerated {} audio input devices: {}", devices.size(), quoted_names(devices));
  co_return devices_json(devices);
}

Async check_microphone_available(CommandDeps& d, Call) {
  if (!d.voice.list_input_devices) co_return Answer(false);
  auto joined = co_await list_devices(d);
  if (!joined) co_return fail(joined.error());
  if (!*joined) {
    QV_WARN(kTarget, "Failed to list audio devices: {}", joined->error());
    co_return Answer(false);
  }
  co_return Answer(!(*joined)->empty());
}

Async get_mic_config(CommandDeps& d, Call call) {
  auto app = app_state(d, call);
  if (!app) co_return fail(app.error());
  auto saved = (*app)->read_settings().mic_preferences;
  std::vector<audio::AudioDevice> devices;
  if (d.voice.list_input_devices) {
    auto joined = co_await list_devices(d);
    if (!joined) co_return fail(joined.error());
    if (*joined) devices = std::move(**joined);  // a listing error shows no devices
  }
  auto preferences = reconcile_mic_preferences(std::move(saved), devices);
  QV_INFO(kTarget, "get_mic_config: {} preferences, {} hardware devices", preferences.size(), devices.size());
  Answer out = Answer::object();
  out["devices"] = devices_json(devices);
  out["preferences"] = preferences_json(preferences);
  co_return out;
}

Async connect_websocket(CommandDeps& d, Call call) {
  if (!d.voice.streaming) co_return fail(kNoVoiceInput);
  auto app = app_state(d, call);
  if (!app) co_return fail(app.error());
  state::AppState& a = **app;
  const config::Settings s = a.read_settings();
  auto config = session::client_config_from_settings(s, d.websocket_url(), a.get_auth_token());
  config.model = s.model;  // as saved, without the recording's fallback
  auto client = d.voice.streaming->new_client(std::move(config));
  auto results = co_await d.voice.streaming->connect(client);
  if (!results) co_return fail(app_error_to_string(results.error()));
  // A replaced client would keep its reader, writer and heartbeat running.
  auto old = a.streaming_client.exchange(client);
  if (old) co_await d.voice.streaming->disconnect(std::move(*old));
  d.voice.streaming->spawn_transcription_handler(std::move(*results), session::HandlerKind::Recording);
  session::watch_token_withdrawal({a, d.events, *d.voice.streaming, d.clock, d.executor}, client);
  QV_INFO(kTarget, "WebSocket connected");
  d.events.emit("websocket_connected", nullptr);
  co_return Answer(nullptr);
}

Async disconnect_websocket(CommandDeps& d, Call call) {
  auto app = app_state(d, call);
  if (!app) co_return fail(app.error());
  auto client = (*app)->streaming_client.take();
  if (client) {
    if (d.voice.streaming) {
      co_await d.voice.streaming->disconnect(std::move(*client));
    } else {
      co_await protocol::disconnect(std::move(*client));
    }
  }
  QV_INFO(kTarget, "WebSocket disconnected");
  d.events.emit("websocket_disconnected", nullptr);
  co_return Answer(nullptr);
}

// The answer to the service's "remember this device?": offered to the
// published client's queue without waiting, under the client's read lock.
CommandResult respond_device_remember(CommandDeps& d, const Call& call) {
  auto accepted = ArgReader(call).boolean("accepted");
  if (!accepted) return fail(accepted.error());
  auto app = app_state(d, call);
  if (!app) return fail(app.error());
  (*app)->streaming_client.with_read([&](const std::optional<protocol::WebSocketClient>& client) {
    if (!client) {
      QV_WARN(kTarget, "Cannot respond to device remember prompt: no WebSocket client");
      return;
    }
    protocol::send_device_remember_response(*client, *accepted);
    QV_INFO(kTarget, "Device remember response sent: accepted={}", *accepted);
  });
  return Answer(nullptr);
}

namespace {

using Handshake = std::expected<void, std::string>;

// A bare upgrade (no authentication frame); the connection is dropped at once.
boost::asio::awaitable<void> try_handshake(protocol::WsUrl url, protocol::ClientOptions options,
                                           runtime::OneShot<Handshake> done) {
  auto t = co_await protocol::Transport::open(url, options);
  if (!t) {
    done.set(std::unexpected(t.error()));
    co_return;
  }
  (*t)->abort();
  done.set({});
}

}  // namespace

Async test_websocket_connection(CommandDeps& d, Call) {
  const std::string url = d.websocket_url();
  const std::string shown = protocol::url_for_log(url);
  QV_INFO(kTarget, "Testing WebSocket connection to: {}", shown);
  auto parsed = protocol::parse_ws_url(url);
  if (!parsed) {
    QV_ERROR(kTarget, "WebSocket connection failed: {}", parsed.error());
    co_return fail(fmt::format("Connection failed: {}", parsed.error()));
  }
  auto options = d.test_connection_options;
  options.timings.handshake_timeout = d.connection_test_limit;
  runtime::OneShot<Handshake> done;
  boost::asio::co_spawn(d.executor, try_handshake(*parsed, options, done), boost::asio::detached);
  auto r = co_await done.async_wait_for(d.clock, d.connection_test_limit);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d.connection_test_limit).count();
  if (!r && r.error() == runtime::WaitError::Timeout) {
    QV_ERROR(kTarget, "WebSocket connection timed out after {} seconds", seconds);
    co_return fail(fmt::format("Connection timed out after {} seconds", seconds));
  }
  if (!r || !*r) {
    const std::string e = r ? r->error() : std::string("connection task ended");
    QV_ERROR(kTarget, "WebSocket connection failed: {}", e);
    co_return fail(fmt::format("Connection failed: {}", e));
  }
  QV_INFO(kTarget, "WebSocket connection successful! Status: {}", "101 Switching Protocols");
  co_return Answer(fmt::format("Connection successful to {}", shown));
}

}  // namespace qv::commands::body
