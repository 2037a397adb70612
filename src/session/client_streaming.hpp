// The streaming port on the real client: connect, disconnect, frames and the
// round's audio all go through the protocol layer's send path, whose writer
// keeps START_MIC and STOP_MIC in order with the audio.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "audio/send_path.hpp"
#include "protocol/message_router.hpp"
#include "session/recording_ports.hpp"
#include "session/transcription_handler.hpp"

namespace qv::session {

class ClientStreaming final : public StreamingPort, public audio::AudioSendPath {
 public:
  // `handler` must outlive every connection opened through this object.
  // Every client made here routes the service's pushes through `router`
  // (none: they are logged and dropped).
  ClientStreaming(state::AppState& app, boost::asio::any_io_executor executor, TranscriptionHandlerDeps handler,
                  std::shared_ptr<protocol::MessageRouter> router = nullptr);

  protocol::WebSocketClient new_client(protocol::ClientConfig config) override;
  boost::asio::awaitable<Result<protocol::ResultQueue>> connect(protocol::WebSocketClient client) override;
  boost::asio::awaitable<void> disconnect(protocol::WebSocketClient client) override;
  boost::asio::awaitable<Result<void>> send_message(protocol::WebSocketClient client,
                                                    protocol::ClientMessage message) override;
  Result<void> prepare_round(const protocol::WebSocketClient& client, bool opus, std::uint16_t frame_ms,
                             std::uint16_t max_frame_ms, std::uint32_t bitrate_bps, bool adaptive) override;
  void stop_audio_sending(const protocol::WebSocketClient& client) override;
  Result<void> finish_round(const protocol::WebSocketClient& client) override;
  void send_stop_mic_sync(const protocol::WebSocketClient& client) override;
  void spawn_transcription_handler(protocol::ResultQueue results, HandlerKind kind) override;
  // At most one monitor per connection: one still asleep from an earlier
  // recording goes on watching (it sees the raised flag when it wakes).
  void spawn_post_recording_heartbeat(const protocol::WebSocketClient& client) override;

  Result<audio::SendOutcome> send_audio_chunk(const audio::AudioChunk& chunk) override;

 private:
  state::AppState& app_;
  boost::asio::any_io_executor executor_;
  TranscriptionHandlerDeps handler_;
  std::shared_ptr<protocol::MessageRouter> router_;
  // Connections a post-recording heartbeat watches: one monitor each.
  std::mutex watched_mutex_;
  std::vector<std::weak_ptr<protocol::Connection>> watched_;
};

}  // namespace qv::session
