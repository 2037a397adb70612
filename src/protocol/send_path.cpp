#include "protocol/send_path.hpp"

#include "core/log/log.hpp"
#include "protocol/pcm_batch.hpp"

namespace qv::protocol {
namespace {

constexpr const char* kTarget = "murmelin_lib::protocol::client";

std::string packet_bytes(const audio::OpusPacket& p) { return std::string(p.begin(), p.end()); }

void maybe_start_probe(const WebSocketClient& client, AudioSendState& a) {
  if (!a.opus_transport || !client.config().opus_adaptive) return;
  if (!a.adaptive) {
    QV_INFO(kTarget, "Opus network probe skipped: adaptive mode disabled");
    return;
  }
  bool expected = false;
  if (!a.probe_running.compare_exchange_strong(expected, true)) {
    QV_DEBUG(kTarget, "Opus network probe already running, skip duplicate start");
    return;
  }
  if (auto start = a.adaptation_hooks().start_probe) start(client);
}

// Audio goes out only inside a round, after SERVER_READY, while the service
// still accepts the token. Checked again under the lock that the gate's
// closers take, so a chunk that passed is queued and counted before they
// return.
bool gate_open(const Connection& conn, const AudioSendState& a) {
  return conn.server_ready && !conn.token_withdrawn && a.round_open;
}

Result<SendOutcome> server_not_ready() { return fail(ProtocolError::connect("Server not ready")); }

// Queues the packets in order under the encoder's lock; the backpressure
// bookkeeping (which may replace the encoder) runs after it is released.
Result<SendOutcome> send_opus(const WebSocketClient& client, Connection& conn, AudioSendState& a,
                              const audio::AudioChunk& chunk) {
  runtime::PushStatus status = runtime::PushStatus::Ok;
  {
    std::lock_guard lock(a.encoder_mutex);
    if (!gate_open(conn, a)) return server_not_ready();
    if (!a.encoder) return fail(ProtocolError::connect("Opus encoder not initialized"));
    auto packets = a.encoder->encode(chunk.samples);
    if (!packets) return fail(packets.error());
    if (packets->empty()) return SendOutcome::Sent;
    if (!conn.audio_out) return fail(ProtocolError::connection_closed());
    for (const auto& packet : *packets) {
      status = conn.audio_out->try_push(packet_bytes(packet));
      if (status != runtime::PushStatus::Ok) break;
      ++client.packet_counter();
      a.note_accepted();
    }
  }
  switch (status) {
    case runtime::PushStatus::Ok: return SendOutcome::Sent;
    case runtime::PushStatus::Full: break;
    case runtime::PushStatus::Closed: return fail(ProtocolError::connection_closed());
  }
  if (a.opus_transport && a.adaptive) {
    {
      std::lock_guard lock(a.instants_mutex);
      a.last_backpressure = client.clock().now_steady();
    }
    a.good_windows = 0;
    if (a.note_backpressure())
      if (auto sw = a.adaptation_hooks().switch_frame_ms) sw(client, kBackpressureFrameMs, "send backpressure");
  }
  return fail(ProtocolError::websocket("audio channel is full"));
}

Result<SendOutcome> send_pcm(const WebSocketClient& client, Connection& conn, AudioSendState& a,
                             const audio::AudioChunk& chunk) {
  if (chunk.samples.empty()) return SendOutcome::Sent;
  std::lock_guard lock(a.pcm_mutex);
  if (!gate_open(conn, a)) return server_not_ready();
  append_pcm_s16le(chunk.samples, a.pcm_batch);
  if (a.pcm_batch.size() < pcm_batch_threshold(chunk.sample_rate)) return SendOutcome::Sent;
  std::string batch;
  batch.swap(a.pcm_batch);
  if (!conn.audio_out) return fail(ProtocolError::connection_closed());
  // Counted only once accepted: a lost batch must not appear in STOP_MIC.
  switch (conn.audio_out->try_push(std::move(batch))) {
    case runtime::PushStatus::Ok:
      ++client.packet_counter();
      return SendOutcome::Sent;
    case runtime::PushStatus::Full:
      return fail(ProtocolError::websocket("no available capacity"));
    case runtime::PushStatus::Closed:
      break;
  }
  return fail(ProtocolError::websocket("channel closed"));
}

// What the encoder or the PCM batch still holds when the round's gate shuts.
enum class Pending { Keep, Drop };

// Shuts the gate for the rest of the round; see AudioSendState::close_gate.
void close_round_gate(const WebSocketClient& client, Pending pending) {
  auto& a = client.audio_send();
  auto conn = client.connection();
  a.close_gate([&] {
    a.round_open = false;
    if (conn) conn->server_ready = false;
    if (pending == Pending::Keep) return;
    a.encoder.reset();
    a.pcm_batch.clear();
  });
  a.end_probe();
}

// Queues one last frame of the round; counted only when accepted. None goes
// to a service that withdrew the token.
Result<void> push_last_frame(const WebSocketClient& client, const std::shared_ptr<Connection>& conn, std::string frame) {
  if (!conn || !conn->audio_out || conn->token_withdrawn) return fail(ProtocolError::connection_closed());
  switch (conn->audio_out->try_push(std::move(frame))) {
    case runtime::PushStatus::Ok:
      ++client.packet_counter();
      return {};
    case runtime::PushStatus::Full:
      return fail(ProtocolError::websocket("audio channel is full"));
    case runtime::PushStatus::Closed:
      break;
  }
  return fail(ProtocolError::connection_closed());
}

}  // namespace

void withdraw_token(const WebSocketClient& client, Connection& conn) {
  client.audio_send().close_gate([&] {
    conn.token_withdrawn = true;
    conn.server_ready = false;
  });
}

Result<void> begin_audio_round(const WebSocketClient& client, const AudioRoundSettings& settings) {
  auto& a = client.audio_send();
  a.round_open = false;  // open again once this round's audio path is set
  a.end_probe();  // a discarded round's probe never reached the round's end
  a.opus_transport = settings.opus_transport;
  {
    std::lock_guard lock(a.pcm_mutex);
    a.pcm_batch.clear();
  }
  a.adaptive = settings.adaptive;
  a.consecutive_backpressure = 0;
  a.good_windows = 0;
  client.set_last_ping_instant(std::nullopt);
  client.set_round_trip_ms(std::nullopt);
  {
    std::lock_guard lock(a.instants_mutex);
    a.last_backpressure.reset();
    a.last_frame_switch.reset();
  }
  a.frame_ms = settings.frame_ms;
  a.max_frame_ms = settings.max_frame_ms;
  a.bitrate_bps = settings.bitrate_bps;
  std::lock_guard lock(a.encoder_mutex);
  a.encoder.reset();
  if (settings.opus_transport) {
    auto encoder = audio::OpusEncoder::create({.bitrate = settings.bitrate_bps, .frame_ms = settings.frame_ms});
    if (!encoder) return fail(encoder.error());
    a.encoder.emplace(std::move(*encoder));
  }
  a.round_open = true;
  return {};
}

Result<SendOutcome> send_audio_chunk(const std::optional<WebSocketClient>& client, const audio::AudioChunk& chunk) {
  if (!client) return SendOutcome::NoConnection;
  auto conn = client->connection();
  auto& a = client->audio_send();
  if (!conn || !gate_open(*conn, a))
    return client->is_session_ready() ? SendOutcome::WaitingForServer : SendOutcome::NoConnection;
  maybe_start_probe(*client, a);
  return a.opus_transport ? send_opus(*client, *conn, a, chunk) : send_pcm(*client, *conn, a, chunk);
}

Result<SendOutcome> send_audio_chunk(const ClientSlot& slot, const audio::AudioChunk& chunk) {
  return slot.with_read([&](const std::optional<WebSocketClient>& client) { return send_audio_chunk(client, chunk); });
}

void stop_audio_sending(const WebSocketClient& client) {
  // Every session end passes here, whether or not the round is finished; the
  // round's probe ends with it.
  close_round_gate(client, Pending::Keep);
  QV_INFO(kTarget, "Audio sending stopped");
}

Result<std::uint64_t> finish_audio_round(const WebSocketClient& client) {
  auto& a = client.audio_send();
  auto conn = client.connection();
  close_round_gate(client, Pending::Keep);
  a.good_windows = 0;

  Result<void> outcome{};
  if (a.opus_transport) {
    std::vector<audio::OpusPacket> last;
    {
      std::lock_guard lock(a.encoder_mutex);
      if (a.encoder) {
        QV_INFO(kTarget, "Flushing Opus encoder ({} frames, {:.1f}KB encoded)", a.encoder->frames(),
                static_cast<double>(a.encoder->total_bytes()) / 1024.0);
        auto flushed = a.encoder->flush();
        if (!flushed) outcome = fail(flushed.error());
        else last = std::move(*flushed);
      }
      a.encoder.reset();
    }
    for (const auto& packet : last) {
      outcome = push_last_frame(client, conn, packet_bytes(packet));
      if (!outcome) break;
    }
  } else {
    std::string batch;
    {
      std::lock_guard lock(a.pcm_mutex);
      batch.swap(a.pcm_batch);
    }
    if (!batch.empty()) outcome = push_last_frame(client, conn, std::move(batch));
  }
  {
    std::lock_guard lock(a.pcm_mutex);
    a.pcm_batch.clear();
  }
  a.consecutive_backpressure = 0;
  if (!outcome) return fail(outcome.error());
  return client.packet_counter().load();
}

boost::asio::awaitable<Result<std::uint64_t>> send_stop_mic(const WebSocketClient& client) {
  auto session = client.get_active_session_id();
  if (!session) co_return fail(ProtocolError::connection_closed());
  const std::uint64_t final_seq = client.packet_counter().load();
  QV_INFO(kTarget, "Sending STOP_MIC with final_seq: {}", final_seq);
  auto sent = co_await send_message(client, new_stop_mic_message(*session, final_seq));
  if (!sent) co_return fail(sent.error());
  QV_INFO(kTarget, "STOP_MIC sent successfully (seq={})", final_seq);
  client.packet_counter() = 0;
  co_return final_seq;
}

void send_stop_mic_sync(const WebSocketClient& client) {
  // STOP_MIC follows all of its round's audio: the count is final only once
  // the round's audio has ended (a discard sends no last frame).
  close_round_gate(client, Pending::Drop);
  const std::uint64_t seq = client.packet_counter().load();
  if (!client.is_session_ready() || seq == 0) return;
  auto session = client.get_active_session_id();
  if (!session) {
    QV_WARN(kTarget, "send_stop_mic_sync: no session_id, skipping");
    return;
  }
  auto text = serialize_client_message(new_stop_mic_message(*session, seq));
  if (!text) {
    QV_WARN(kTarget, "Failed to send STOP_MIC sync: {}", text.error().message());
    return;
  }
  auto conn = client.connection();
  auto status = conn && conn->text_out ? conn->text_out->try_push(std::move(*text)) : runtime::PushStatus::Closed;
  switch (status) {
    case runtime::PushStatus::Ok:
      QV_INFO(kTarget, "STOP_MIC sent synchronously (seq={})", seq);
      return;
    case runtime::PushStatus::Full:
      QV_WARN(kTarget, "Failed to send STOP_MIC sync: {}", "no available capacity");
      return;
    case runtime::PushStatus::Closed:
      break;
  }
  QV_WARN(kTarget, "Failed to send STOP_MIC sync: {}", "channel closed");
}

void send_device_remember_response(const WebSocketClient& client, bool accepted) {
  ClientPayload payload;
  payload.accepted = accepted;
  ClientMessage message{ClientMessageType::DEVICE_REMEMBER_RESPONSE, client.get_active_session_id(), now_ms(), payload};
  if (auto text = serialize_client_message(message)) {
    if (auto conn = client.connection(); conn && conn->text_out) (void)conn->text_out->try_push(std::move(*text));
  }
  QV_INFO(kTarget, "DEVICE_REMEMBER_RESPONSE sent: accepted={}", accepted);
}

}  // namespace qv::protocol
