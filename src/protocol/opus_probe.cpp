// The network probe of a connection: one PING per window, then a verdict on
// the window and, when it calls for one, a frame-length switch.
#include <cmath>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>

#include "core/log/log.hpp"
#include "protocol/frame_adaptation.hpp"
#include "protocol/websocket_client.hpp"
#include "runtime/timed_wait.hpp"

namespace qv::protocol {
namespace {

namespace asio = boost::asio;
constexpr const char* kTarget = "murmelin_lib::protocol::client";

bool probing(AudioSendState& a, std::uint64_t round) {
  return a.probe_running && a.probe_generation == round && a.opus_transport && a.adaptive;
}

// The round-trip sample of the answering PONG is taken by the reader.
asio::awaitable<void> send_probe_ping(const WebSocketClient& client) {
  auto conn = client.connection();
  if (!conn || !conn->text_out) co_return;
  auto text = serialize_client_message({ClientMessageType::PING, client.get_active_session_id(), now_ms(), std::nullopt});
  if (!text) co_return;
  client.set_last_ping_instant(client.clock().now_steady());
  (void)co_await conn->text_out->async_push(std::move(*text));
}

std::string shown_rtt(std::optional<double> r) {
  return r ? fmt::format("Some({})", static_cast<long long>(std::round(*r))) : std::string("None");
}

WindowInputs window_inputs(const WebSocketClient& client, std::uint32_t& missing) {
  auto& a = client.audio_send();
  WindowInputs in;
  {
    std::lock_guard lock(a.instants_mutex);
    if (a.last_backpressure) in.since_backpressure = client.clock().now_steady() - *a.last_backpressure;
  }
  in.round_trip_ms = client.round_trip_ms();
  missing = in.round_trip_ms ? 0 : missing + 1;
  in.missing_windows = missing;
  return in;
}

void act_on_window(const WebSocketClient& client, std::uint32_t& missing) {
  auto& a = client.audio_send();
  const WindowInputs in = window_inputs(client, missing);
  const WindowVerdict v = judge_window(in);
  const std::uint16_t f = a.frame_ms.load();
  QV_INFO(kTarget,
          "Opus probe window: frame={}ms, rtt_ewma={}, recent_backpressure={}, missing_rtt_windows={}, poor={}, good={}",
          f, shown_rtt(in.round_trip_ms), in.since_backpressure && *in.since_backpressure < kRecentBackpressure,
          missing, v.poor, v.good);
  const ProbeStep step = probe_step(f, v, a.good_windows.load());
  a.good_windows = step.good_windows;
  if (step.action == ProbeAction::Lengthen) {
    (void)switch_opus_frame_ms(client, 60, "network probe poor");
  } else if (step.action == ProbeAction::Recover) {
    auto switched = switch_opus_frame_ms(client, 40, "network probe recovered");
    // A refused or failed switch keeps the count: the next good window retries.
    if (switched && *switched) a.good_windows = 0;
  }
}

}  // namespace

asio::awaitable<void> run_opus_network_probe(WebSocketClient client, std::uint64_t round) {
  QV_INFO(kTarget, "Opus network probe started");
  auto& a = client.audio_send();
  std::uint32_t missing = 0;
  while (probing(a, round)) {
    co_await send_probe_ping(client);
    co_await runtime::async_sleep_for(client.clock(), client.options().timings.probe_window);
    if (!probing(a, round)) break;
    act_on_window(client, missing);
  }
  QV_INFO(kTarget, "Opus network probe stopped");
}

FrameAdaptationHooks frame_adaptation_hooks(asio::any_io_executor executor) {
  return {.start_probe = [executor](const WebSocketClient& client) {
            // The round is read now: a probe that starts late must not serve the next one.
            asio::co_spawn(executor, run_opus_network_probe(client, client.audio_send().probe_generation.load()),
                           asio::detached);
          },
          .switch_frame_ms = [](const WebSocketClient& client, std::uint16_t ms, std::string_view reason) {
            (void)switch_opus_frame_ms(client, ms, reason);
          }};
}

}  // namespace qv::protocol
