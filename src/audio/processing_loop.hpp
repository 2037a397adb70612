// The per-recording loop between the chunk queue and the send path: level
// events, conversion to 16 kHz mono, whisper enhancement, voice-activity
// gating, holding audio until the service is ready, the input warnings, the
// silence auto-stop request and microphone replacement. Log target
// murmelin_lib::commands.
//
// Runs on one thread per recording; every AppState member it touches is
// locked for one short step at a time. Not thread-safe itself.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/chunk_queue.hpp"
#include "audio/self_check.hpp"
#include "audio/send_path.hpp"
#include "audio/vad.hpp"
#include "audio/vad_selection.hpp"
#include "events/event_sink.hpp"
#include "runtime/clock.hpp"
#include "state/app_state.hpp"

namespace qv::audio {

inline constexpr std::size_t kPreReadyCapacity = 120;

struct ProcessingLoopDeps {
  state::AppState& state;
  runtime::Clock& clock;
  events::EventSink& events;
  AudioSendPath& send;
  // Replaces the failed microphone (recover_microphone); the loop stores the
  // returned capture.
  std::function<std::expected<MicSelfCheckResult, std::string>(const std::string& error)> recover;
  // Ends the recording with the microphone-unavailable message.
  std::function<void(const std::string& message)> abort_on_mic_failure;
  VadModelLoader load_model;
  // Whether the recording this loop belongs to is still the one recording.
  // The state alone cannot tell: a newer recording may already be running.
  // Empty: the state decides.
  std::function<bool()> still_live;
};

// The text the recording ends with when no microphone works.
std::string mic_unavailable_message(std::string_view ui_language);

// Drops the oldest chunk when the queue already holds kPreReadyCapacity.
void push_pending_chunk(std::deque<AudioChunk>& queue, AudioChunk chunk);

class AudioProcessingLoop {
 public:
  AudioProcessingLoop(ProcessingLoopDeps deps, bool whisper_mode, ChunkReceiver receiver,
                      std::vector<AudioChunk> prefetched);
  ~AudioProcessingLoop();

  // One turn. False when the loop has ended (recording over, or the
  // microphone could not be replaced). `wait` is called when the queue is
  // empty (the thread waits up to 5 ms there).
  bool turn(const std::function<void(ChunkReceiver&)>& wait);
  // Turns until the end, waiting on the queue for at most 5 ms at a time.
  void run();

  std::uint64_t sent() const { return sent_; }
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t received() const { return received_; }
  std::size_t pre_ready_size() const { return pre_ready_.size(); }
  bool whisper_fallback() const { return whisper_fallback_; }

 private:
  bool recover(const std::string& error, bool disconnect);
  void handle_chunk(AudioChunk chunk);
  // The steps of a chunk.
  void count_received(const AudioChunk& chunk);
  void measure_input(const AudioChunk& chunk);
  std::optional<AudioChunk> run_processor(const AudioChunk& chunk);
  bool conversion_usable(const std::optional<AudioChunk>& processed);
  void enhance_for_whisper(AudioChunk& processed);
  void check_whisper_fallback(std::uint64_t elapsed_ms);
  void warn_blocked_speech(std::uint64_t elapsed_ms);
  void gate_and_send(const AudioChunk& processed);
  VadOutput detect_voice(std::span<const float> frame);
  void collect_speech(VadOutput& out, std::vector<AudioChunk>& to_send);
  void emit_level(const AudioChunk& chunk);
  void send_or_hold(AudioChunk chunk);
  void flush_pre_ready();
  // One more consecutive send failure; the one that reaches the limit
  // reports the connection as lost, whether new or held audio failed.
  void count_send_failure();
  void on_sent(const AudioChunk& chunk);
  void vad_stats();
  void check_auto_stop();
  void emit(std::string_view event, const nlohmann::ordered_json& payload);

  ProcessingLoopDeps deps_;
  bool whisper_mode_;
  ChunkReceiver receiver_;
  std::deque<AudioChunk> prefetched_;
  bool started_with_prefetch_;
  VadSelection vad_;
  VoiceActivityDetector detector_;
  bool silero_failed_ = false;

  std::uint64_t sent_ = 0, bytes_ = 0, received_ = 0, failures_ = 0, vad_silence_ = 0;
  std::uint64_t frames_ = 0, dropped_ = 0;
  std::uint64_t whisper_active_ms_ = 0, normal_active_ms_ = 0;
  float max_rms_ = 0.0f, max_peak_ = 0.0f;
  bool whisper_fallback_ = false, fallback_reported_ = false, no_speech_reported_ = false;
  bool auto_stop_requested_ = false;
  runtime::SteadyTime loop_start_, stats_start_;
  std::optional<runtime::SteadyTime> last_voice_, last_level_;
  std::uint64_t last_timestamp_ = 0;
  std::uint32_t last_rate_ = 16000;
  std::deque<AudioChunk> pre_ready_;
  std::vector<float> frame_buffer_;
};

// Runs the loop on its own named thread until the recording ends. The caller
// joins the thread.
Result<std::thread> start_audio_processing(ProcessingLoopDeps deps, bool whisper_mode, ChunkReceiver receiver,
                                           std::vector<AudioChunk> prefetched);

}  // namespace qv::audio
