#include "session/client_streaming.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "core/log/log.hpp"
#include "protocol/frame_adaptation.hpp"
#include "protocol/heartbeat.hpp"
#include "protocol/send_path.hpp"

namespace qv::session {
namespace {
constexpr const char* kTarget = "murmelin_lib::commands";
}  // namespace

ClientStreaming::ClientStreaming(state::AppState& app, boost::asio::any_io_executor executor,
                                 TranscriptionHandlerDeps handler, std::shared_ptr<protocol::MessageRouter> router)
    : app_(app), executor_(std::move(executor)), handler_(std::move(handler)), router_(std::move(router)) {}

// The process clock, not one per client: a heartbeat asleep on a client's own
// clock would keep that client (and the clock) alive in a cycle past shutdown.
protocol::WebSocketClient ClientStreaming::new_client(protocol::ClientConfig config) {
  protocol::ClientOptions options;
  options.clock = &app_.clock();
  options.router = router_;
  auto client = protocol::new_websocket_client(std::move(config), std::move(options));
  client.audio_send().set_adaptation_hooks(protocol::frame_adaptation_hooks(executor_));
  return client;
}

boost::asio::awaitable<Result<protocol::ResultQueue>> ClientStreaming::connect(protocol::WebSocketClient client) {
  co_return co_await protocol::connect(std::move(client));
}

boost::asio::awaitable<void> ClientStreaming::disconnect(protocol::WebSocketClient client) {
  co_await protocol::disconnect(std::move(client));
}

boost::asio::awaitable<Result<void>> ClientStreaming::send_message(protocol::WebSocketClient client,
                                                                   protocol::ClientMessage message) {
  co_return co_await protocol::send_message(client, message);
}

Result<void> ClientStreaming::prepare_round(const protocol::WebSocketClient& client, bool opus, std::uint16_t frame_ms,
                                            std::uint16_t max_frame_ms, std::uint32_t bitrate_bps, bool adaptive) {
  client.packet_counter().store(0);
  return protocol::begin_audio_round(client, {.opus_transport = opus,
                                              .adaptive = adaptive,
                                              .frame_ms = frame_ms,
                                              .max_frame_ms = max_frame_ms,
                                              .bitrate_bps = bitrate_bps});
}

void ClientStreaming::stop_audio_sending(const protocol::WebSocketClient& client) {
  protocol::stop_audio_sending(client);
}

Result<void> ClientStreaming::finish_round(const protocol::WebSocketClient& client) {
  auto sent = protocol::finish_audio_round(client);
  if (!sent) return std::unexpected(sent.error());
  return {};
}

void ClientStreaming::send_stop_mic_sync(const protocol::WebSocketClient& client) {
  protocol::send_stop_mic_sync(client);
}

void ClientStreaming::spawn_transcription_handler(protocol::ResultQueue results, HandlerKind kind) {
  transcription_handler_task(executor_, handler_, std::move(results), kind);
}

void ClientStreaming::spawn_post_recording_heartbeat(const protocol::WebSocketClient& client) {
  auto conn = client.connection();
  if (!conn) return;
  {
    std::lock_guard lock(watched_mutex_);
    std::erase_if(watched_, [](const auto& w) { return w.expired(); });
    for (const auto& w : watched_)
      if (w.lock() == conn) {
        QV_DEBUG(kTarget, "Post-recording heartbeat already watching this connection");
        return;
      }
    watched_.push_back(conn);
  }
  auto watch = [this, client, conn]() -> boost::asio::awaitable<void> {
    co_await protocol::run_post_recording_heartbeat(client);
    std::lock_guard lock(watched_mutex_);
    std::erase_if(watched_, [&](const auto& w) { return w.expired() || w.lock() == conn; });
  };
  boost::asio::co_spawn(executor_, std::move(watch), boost::asio::detached);
}

Result<audio::SendOutcome> ClientStreaming::send_audio_chunk(const audio::AudioChunk& chunk) {
  return protocol::send_audio_chunk(app_.streaming_client, chunk);
}

}  // namespace qv::session
