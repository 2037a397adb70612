#include "session/client_streaming.hpp"

#include <algorithm>
#include <cmath>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "core/log/log.hpp"
#include "protocol/heartbeat.hpp"

namespace qv::session {
namespace {

constexpr const char* kTarget = "murmelin_lib::protocol::client";
constexpr std::size_t kPcmBatchSamples = 16000 * 600 / 1000;

std::string pcm_bytes(const std::vector<std::int16_t>& s) {
  return std::string(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(std::int16_t));
}

}  // namespace

ClientStreaming::ClientStreaming(state::AppState& app, boost::asio::any_io_executor executor,
                                 TranscriptionHandlerDeps handler)
    : app_(app), executor_(std::move(executor)), handler_(std::move(handler)) {}

protocol::WebSocketClient ClientStreaming::new_client(protocol::ClientConfig config) {
  return protocol::new_websocket_client(std::move(config));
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
                                            std::uint16_t, std::uint32_t bitrate_bps, bool) {
  std::lock_guard lock(mutex_);
  encoder_.reset();
  pcm_batch_.clear();
  opus_ = opus;
  client.packet_counter().store(0);
  if (opus) {
    auto enc = audio::OpusEncoder::create({bitrate_bps, frame_ms, 5, false, false});
    if (!enc) return std::unexpected(enc.error());
    encoder_.emplace(std::move(*enc));
  }
  sending_ = true;
  return {};
}

void ClientStreaming::stop_audio_sending(const protocol::WebSocketClient&) {
  std::lock_guard lock(mutex_);
  sending_ = false;
}

bool ClientStreaming::queue_frame(const protocol::WebSocketClient& client, std::string bytes) {
  auto conn = client.connection();
  if (!conn || !conn->audio_out) return false;
  if (conn->audio_out->try_push(std::move(bytes)) != runtime::PushStatus::Ok) return false;
  client.packet_counter().fetch_add(1);
  return true;
}

Result<void> ClientStreaming::finish_round(const protocol::WebSocketClient& client) {
  std::lock_guard lock(mutex_);
  client.set_server_ready(false);
  if (opus_ && encoder_) {
    auto last = encoder_->flush();
    if (!last) {
      encoder_.reset();
      return std::unexpected(AppError(ProtocolError::websocket(
          fmt::format("Opus flush encode error: {}", app_error_to_string(last.error())))));
    }
    if (*last) queue_frame(client, std::string((*last)->begin(), (*last)->end()));
  } else if (!pcm_batch_.empty()) {
    queue_frame(client, pcm_bytes(pcm_batch_));
  }
  encoder_.reset();
  pcm_batch_.clear();
  return {};
}

void ClientStreaming::send_stop_mic_sync(const protocol::WebSocketClient& client) {
  const auto seq = client.packet_counter().load();
  if (!client.is_session_ready() || seq == 0) return;
  const auto sid = client.get_active_session_id();
  if (!sid) {
    QV_WARN(kTarget, "send_stop_mic_sync: no session_id, skipping");
    return;
  }
  auto frame = protocol::serialize_client_message(protocol::new_stop_mic_message(*sid, seq));
  auto conn = client.connection();
  if (!frame || !conn || !conn->text_out || conn->text_out->try_push(*frame) != runtime::PushStatus::Ok) {
    QV_WARN(kTarget, "Failed to send STOP_MIC sync: {}", frame ? "queue unavailable" : app_error_to_string(frame.error()));
    return;
  }
  QV_INFO(kTarget, "STOP_MIC sent synchronously (seq={})", seq);
}

void ClientStreaming::spawn_transcription_handler(protocol::ResultQueue results) {
  transcription_handler_task(executor_, handler_, std::move(results));
}

void ClientStreaming::spawn_post_recording_heartbeat(const protocol::WebSocketClient& client) {
  boost::asio::co_spawn(executor_, protocol::run_post_recording_heartbeat(client), boost::asio::detached);
}

Result<audio::SendOutcome> ClientStreaming::send_audio_chunk(const audio::AudioChunk& chunk) {
  auto client = app_.streaming_client.get();
  if (!client || !client->connected()) return audio::SendOutcome::NoConnection;
  if (!client->server_ready()) return audio::SendOutcome::WaitingForServer;
  std::lock_guard lock(mutex_);
  if (!sending_) return audio::SendOutcome::Sent;
  if (opus_ && encoder_) {
    auto packets = encoder_->encode(chunk.samples);
    if (!packets) return std::unexpected(packets.error());
    for (auto& p : *packets) queue_frame(*client, std::string(p.begin(), p.end()));
  } else {
    for (float s : chunk.samples) {
      pcm_batch_.push_back(static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
    }
    if (pcm_batch_.size() >= kPcmBatchSamples) {
      queue_frame(*client, pcm_bytes(pcm_batch_));
      pcm_batch_.clear();
    }
  }
  return audio::SendOutcome::Sent;
}

}  // namespace qv::session
