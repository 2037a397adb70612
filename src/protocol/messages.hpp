// The wire vocabulary of the recognition service: client frames (JSON text,
// compact, fixed key order), server frames (strictly parsed), and the result
// record that the reader derives from server frames.
//
// Everything here is plain data and pure functions; safe to use from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/errors/app_error.hpp"

namespace qv::protocol {

// ---- Client frames ---------------------------------------------------------

enum class ClientMessageType {
  AUTH,
  START_MIC,
  STOP_MIC,
  PAUSE_OF_SPEECH,
  PING,
  PONG,
  DEVICE_REMEMBER_RESPONSE,
  TEXT_DELIVERY_RESULT,
  CURSOR_CONTEXT_RESULT,
};
std::string_view to_string(ClientMessageType t);

struct MicOptions {
  std::optional<bool> enable_llm;
  std::optional<bool> smart_punctuation;
  std::optional<std::string> voice_mode;
  std::optional<std::string> app_name;
  std::optional<std::string> input_context;
  std::optional<std::uint16_t> opus_frame_ms;
  std::optional<std::uint32_t> opus_bitrate_bps;
  std::optional<bool> opus_adaptive;
  std::optional<std::uint16_t> opus_max_frame_ms;
  std::optional<bool> realtime_partial;
  bool operator==(const MicOptions&) const = default;
};

struct ClientPayload {
  std::optional<std::string> token;
  std::optional<std::string> client_version;
  std::optional<std::string> platform;
  std::optional<std::string> device_name;
  std::optional<std::string> timezone;
  std::optional<std::string> mode;
  std::optional<std::string> language;
  std::optional<std::string> format;
  std::optional<std::uint32_t> sample_rate;
  std::optional<MicOptions> options;
  std::optional<std::string> round_id;
  std::optional<std::uint64_t> last_packet_seq;
  std::optional<bool> accepted;
  std::optional<bool> delivery_success;
  std::optional<std::string> cursor_context;
  bool operator==(const ClientPayload&) const = default;
};

struct ClientMessage {
  ClientMessageType type = ClientMessageType::PING;
  std::optional<std::string> session_id;
  std::uint64_t timestamp = 0;
  std::optional<ClientPayload> payload;
  bool operator==(const ClientMessage&) const = default;
};

// Compact JSON in the fixed key order; absent optionals are left out. Text that
// is not valid UTF-8 (cursor contexts come from other applications) is written
// with U+FFFD in place of the bad bytes. Fails only on an internal error.
Result<std::string> serialize_client_message(const ClientMessage& message);

// STOP_MIC for the given session, timestamped now, whose only payload key is
// last_packet_seq.
ClientMessage new_stop_mic_message(std::string session_id, std::uint64_t last_packet_seq);

// Whole milliseconds since the Unix epoch; 0 for instants before it.
std::uint64_t now_ms();
std::uint64_t epoch_ms(std::chrono::system_clock::time_point t);

// ---- Server frames ---------------------------------------------------------

enum class ServerMessageType {
  AUTH_SUCCESS,
  AUTH_FAILED,
  SERVER_READY,
  ASR_PARTIAL,
  LLM_REFINED,
  ERROR,
  PING,
  PONG,
  TEXT_DELIVERY,
  DEVICE_REMEMBER_PROMPT,
  REQUEST_CURSOR_CONTEXT,
};
std::string_view to_string(ServerMessageType t);
std::optional<ServerMessageType> server_message_type_from_name(std::string_view name);

struct ServerPayload {
  std::optional<std::string> text;
  std::optional<bool> is_final;
  std::optional<std::uint64_t> duration;
  std::optional<std::string> round_id;
  std::optional<std::string> event_type;
  std::optional<std::string> delta_text;     // also read from "delta"
  std::optional<std::string> unstable_text;  // also read from "unstable"
  std::optional<bool> delta_is_rewrite;
  std::optional<std::string> raw_text;
  std::optional<std::string> refined_text;
  std::optional<nlohmann::json> entities;  // kept unchanged
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::int32_t> code;
  std::optional<std::string> message;
  std::optional<std::string> device_id;
  std::optional<std::string> source_platform;
  std::optional<std::string> device_name;
  std::optional<std::string> platform;
  bool operator==(const ServerPayload&) const = default;
};

struct ServerMessage {
  ServerMessageType type = ServerMessageType::PING;
  std::optional<std::string> session_id;
  std::optional<std::uint64_t> timestamp;
  std::optional<ServerPayload> payload;
  bool operator==(const ServerMessage&) const = default;
};

// Strict parse of one text frame. The error text describes the fault and
// never quotes the frame's content (it may hold a credential or dictation).
std::expected<ServerMessage, std::string> parse_server_message(std::string_view text);

// The payload / message written back as JSON with the names above; absent keys
// are left out.
nlohmann::ordered_json server_payload_to_json(const ServerPayload& payload);
nlohmann::ordered_json server_message_to_json(const ServerMessage& message);

// ---- Results ---------------------------------------------------------------

struct TranscriptionResult {
  std::optional<std::string> session_id;
  std::optional<std::string> round_id;
  std::string text;
  std::optional<std::string> asr_event_type;
  std::optional<std::string> delta_text;
  std::optional<std::string> unstable_text;
  std::optional<bool> delta_is_rewrite;
  std::optional<std::string> committed_text;
  std::optional<std::string> preview_text;
  bool is_llm_refined = false;
  bool is_final = false;
  bool was_corrected = false;
  std::optional<std::string> original_text;
  float confidence = 0.0f;
  std::uint64_t timestamp_ms = 0;
  bool operator==(const TranscriptionResult&) const = default;
};

// All fifteen keys, absent optionals as null; a non-finite confidence as null.
nlohmann::ordered_json transcription_result_to_json(const TranscriptionResult& result);

// ASR_PARTIAL and LLM_REFINED with a payload; absent otherwise.
std::optional<TranscriptionResult> transcription_result_from_message(const ServerMessage& message);

// The results the dispatcher builds for the other kinds (fallbacks included).
TranscriptionResult service_busy_result(const ServerMessage& message);
// Absent when the delivered text comes out empty.
std::optional<TranscriptionResult> text_delivery_result(const ServerMessage& message);
TranscriptionResult device_remember_prompt_result(const ServerMessage& message);
TranscriptionResult cursor_context_request_result(const ServerMessage& message);

// The finality rule for ASR_PARTIAL without is_final.
bool is_final_event_type(const std::optional<std::string>& event_type);

inline constexpr float kPartialConfidence = 0.9f;
inline constexpr float kRefinedConfidence = 0.95f;

}  // namespace qv::protocol
