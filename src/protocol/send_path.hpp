// The audio send path and the non-waiting sends of the streaming client.
//
// `send_audio_chunk` runs on the audio processing task and never waits: a
// full queue is reported at once. Audio goes out only between a round's
// start and its end, after SERVER_READY and while the token is accepted. The
// packet counter counts only frames the audio queue accepted, so STOP_MIC's
// `last_packet_seq` never claims audio that was dropped. The writer sends START_MIC and STOP_MIC only after the
// audio queued before them.
#pragma once

#include <cstdint>
#include <optional>

#include "protocol/coro.hpp"

#include "audio/audio_chunk.hpp"
#include "core/errors/app_error.hpp"
#include "protocol/send_outcome.hpp"
#include "protocol/websocket_client.hpp"
#include "state/client_slot.hpp"

namespace qv::protocol {

using ClientSlot = state::ClientSlot<WebSocketClient>;

// Sets the round's transport, frame length, bitrate and adaptive flag, empties
// the PCM batch, clears the backpressure and probe bookkeeping and the
// round-trip estimate, and replaces (Opus) or removes (PCM) the encoder. Call
// before START_MIC. Fails with the encoder's error; the old encoder is gone
// either way.
Result<void> begin_audio_round(const WebSocketClient& client, const AudioRoundSettings& settings);

// Encodes (Opus) or batches (PCM) one chunk of 16 kHz mono speech and queues
// what is complete. The slot is held for reading during the call. Errors:
// Protocol Connect "Server not ready" / "Opus encoder not initialized",
// the encoder's Encoding error, Protocol WebSocket "audio channel is full"
// (Opus) or "no available capacity" (PCM), ConnectionClosed (Opus) or
// WebSocket "channel closed" (PCM) when the connection has ended.
Result<SendOutcome> send_audio_chunk(const ClientSlot& slot, const audio::AudioChunk& chunk);
Result<SendOutcome> send_audio_chunk(const std::optional<WebSocketClient>& client, const audio::AudioChunk& chunk);

// Ends the round's audio: clears the server-ready flag (later chunks answer
// WaitingForServer, and a late SERVER_READY does not reopen the round) and
// ends the round's network probe; every session end calls it. A chunk that
// was being queued meanwhile is queued and counted before this returns.
// What the encoder or the PCM batch holds stays for finish_audio_round.
void stop_audio_sending(const WebSocketClient& client);

// The service withdrew the token (ERROR 401) on `conn`: its audio stops at
// once, as stop_audio_sending stops it, and for good. Any thread.
void withdraw_token(const WebSocketClient& client, Connection& conn);

// Ends the round's audio: clears the server-ready and probe flags, queues the
// encoder's padded last frame (Opus) or the pending PCM batch, then drops the
// encoder and empties the batch. Call it before deciding whether any audio was
// sent: a short utterance to a local service lives only in the batch until
// here. Answers the packet counter afterwards. Errors: the encoder's flush
// error, or the queue's error for the last frame (which is then not counted);
// the cleanup happens in every case.
Result<std::uint64_t> finish_audio_round(const WebSocketClient& client);

// Queues STOP_MIC with the packet counter as `last_packet_seq`, waiting for
// room, and zeroes the counter once it is queued. Answers the count sent.
// Errors: ConnectionClosed without a session id, else those of send_message.
// Runs on the io thread.
boost::asio::awaitable<Result<std::uint64_t>> send_stop_mic(const WebSocketClient& client);

// STOP_MIC without waiting, for a discarded recording. First ends the
// round's audio without its last frame (what the encoder or batch holds is
// dropped), so that STOP_MIC counts and follows every frame of the round;
// then queues it only when the session is ready and audio was sent. Never
// fails; problems are logged.
void send_stop_mic_sync(const WebSocketClient& client);

// DEVICE_REMEMBER_RESPONSE without waiting; a full or closed queue drops it.
void send_device_remember_response(const WebSocketClient& client, bool accepted);

// The processing loop's send path over the published-client slot, which must
// outlive it.
class ClientSlotSendPath final : public audio::AudioSendPath {
 public:
  explicit ClientSlotSendPath(const ClientSlot& slot) : slot_(slot) {}
  Result<SendOutcome> send_audio_chunk(const audio::AudioChunk& chunk) override {
    return protocol::send_audio_chunk(slot_, chunk);
  }

 private:
  const ClientSlot& slot_;
};

}  // namespace qv::protocol
