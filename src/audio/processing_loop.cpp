#include "audio/processing_loop.hpp"

#include <algorithm>
#include <cmath>

#include "audio/processor.hpp"
#include "audio/whisper_processor.hpp"
#include "core/log/log.hpp"
#include "runtime/named_thread.hpp"

namespace qv::audio {
namespace {
constexpr const char* kTarget = "murmelin_lib::commands";
constexpr auto kLevelInterval = std::chrono::milliseconds(33);
constexpr auto kAutoStopAfter = std::chrono::seconds(8);
constexpr std::uint64_t kErrorAfterFailures = 10;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
VadSelection start_vad(bool whisper_mode, const VadModelLoader& load_model) {
  QV_INFO(kTarget, "Audio processing loop started (mode={}, VAD enabled)", whisper_mode ? "whisper" : "normal");
  return select_vad(whisper_mode, load_model);
}
// Without a processor the chunk goes as it came, mixed down to mono.
std::optional<AudioChunk> raw_mono(const AudioChunk& chunk) {
  QV_WARN(kTarget, "No audio processor available, using raw chunk");
  AudioChunk mono = chunk;
  mono.samples = mix_to_mono(chunk.samples, chunk.channels);
  mono.channels = 1;
  if (mono.samples.empty()) return std::nullopt;
  return mono;
}
AudioChunk speech_chunk(VadFrame samples, std::uint64_t timestamp_ms, std::uint32_t sample_rate) {
  AudioChunk c;
  c.rms = compute_rms(samples);
  c.samples = std::move(samples);
  c.timestamp_ms = timestamp_ms;
  c.sample_rate = sample_rate;
  c.channels = 1;
  c.above_threshold = true;
  return c;
}
}  // namespace

std::string mic_unavailable_message(std::string_view ui_language) {
  if (ui_language == "zh") return "当前录音设备不可用，且未找到可切换的输入设备，已停止语音输入。";
  return "The current microphone is unavailable and no fallback input device was found. Voice input has been "
         "stopped.";
}

void push_pending_chunk(std::deque<AudioChunk>& queue, AudioChunk chunk) {
  if (queue.size() >= kPreReadyCapacity) queue.pop_front();
  queue.push_back(std::move(chunk));
}

AudioProcessingLoop::AudioProcessingLoop(ProcessingLoopDeps deps, bool whisper_mode, ChunkReceiver receiver,
                                         std::vector<AudioChunk> prefetched)
    : deps_(std::move(deps)),
      whisper_mode_(whisper_mode),
      receiver_(std::move(receiver)),
      prefetched_(std::make_move_iterator(prefetched.begin()), std::make_move_iterator(prefetched.end())),
      started_with_prefetch_(!prefetched_.empty()),
      vad_(start_vad(whisper_mode, deps_.load_model)),
      detector_(vad_.config) {
  loop_start_ = stats_start_ = deps_.clock.now_steady();
}

AudioProcessingLoop::~AudioProcessingLoop() {
  QV_INFO(kTarget, "Audio processing loop ended: sent={} chunks, {}B, received={} chunks, vad_silence={}", sent_,
          bytes_, received_, vad_silence_);
}

void AudioProcessingLoop::run() {
  while (turn([this](ChunkReceiver& r) {
    // Wake as soon as a chunk arrives, at the latest after 5 ms; the chunk
    // stays queued for the next turn.
    r.wait_for_chunk(std::chrono::milliseconds(5));
  })) {
  }
}

void AudioProcessingLoop::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  deps_.events.emit(event, payload);
}

bool AudioProcessingLoop::recover(const std::string& error, bool disconnect) {
  // Whatever ended the recording closed its microphone on purpose.
  if (deps_.still_live && !deps_.still_live()) return false;
  auto result = deps_.recover(error);
  if (!result) {
    QV_ERROR(kTarget, "Runtime microphone recovery failed after {} '{}': {}",
             disconnect ? "channel disconnect" : "stream error", error, result.error());
    deps_.abort_on_mic_failure(mic_unavailable_message(deps_.state.read_settings().ui_language));
    return false;
  }
  if (deps_.still_live && !deps_.still_live()) {
    // The recording ended while the replacement opened: it is released here.
    QV_INFO(kTarget, "Recording ended during microphone recovery; releasing the new capture");
    return false;
  }
  // Stored first, then checked: a stop that empties the slot meanwhile has
  // already moved the session on, so the check below sees it.
  auto capture = result->capture;
  deps_.state.audio_capture.set(std::move(result->capture));
  if (deps_.still_live && !deps_.still_live()) {
    QV_INFO(kTarget, "Recording ended during microphone recovery; releasing the new capture");
    deps_.state.audio_capture.with_write([&](state::AudioCaptureHandle& held) {
      if (held == capture) held = nullptr;
    });
    return false;
  }
  receiver_ = std::move(result->receiver);
  prefetched_.assign(std::make_move_iterator(result->prefetched.begin()),
                     std::make_move_iterator(result->prefetched.end()));
  detector_.reset();
  if (vad_.model) vad_.model->reset();
  frame_buffer_.clear();
  whisper_fallback_ = fallback_reported_ = no_speech_reported_ = false;
  whisper_active_ms_ = normal_active_ms_ = 0;
  max_rms_ = max_peak_ = 0.0f;
  failures_ = 0;
  stats_start_ = deps_.clock.now_steady();
  frames_ = dropped_ = 0;
  return true;
}

bool AudioProcessingLoop::turn(const std::function<void(ChunkReceiver&)>& wait) {
  const auto rs = deps_.state.get_recording_state();
  if (rs != state::RecordingState::Recording && rs != state::RecordingState::Locked) return false;
  if (deps_.still_live && !deps_.still_live()) return false;

  auto capture = deps_.state.audio_capture.get();
  if (capture) {
    if (auto error = capture->take_stream_error()) {
      capture.reset();
      return recover(*error, false);
    }
  }

  AudioChunk chunk;
  if (!prefetched_.empty()) {
    chunk = std::move(prefetched_.front());
    prefetched_.pop_front();
  } else {
    switch (receiver_.try_recv(chunk)) {
      case RecvStatus::Chunk: break;
      case RecvStatus::Empty:
        wait(receiver_);
        return true;
      case RecvStatus::Disconnected: {
        std::optional<std::string> error = capture ? capture->take_stream_error() : std::nullopt;
        capture.reset();
        return recover(error.value_or("Audio input stream disconnected unexpectedly"), true);
      }
    }
  }
  capture.reset();
  handle_chunk(std::move(chunk));
  vad_stats();
  check_auto_stop();
  return true;
}

void AudioProcessingLoop::handle_chunk(AudioChunk chunk) {
  count_received(chunk);
  measure_input(chunk);
  emit_level(chunk);

  // Conversion to 16 kHz mono.
  auto processor = deps_.state.audio_processor.get();
  std::optional<AudioChunk> processed = processor ? run_processor(chunk) : raw_mono(chunk);
  if (!conversion_usable(processed)) return;

  if (whisper_mode_) {
    enhance_for_whisper(*processed);
    check_whisper_fallback(processed->timestamp_ms);
  } else {
    warn_blocked_speech(processed->timestamp_ms);
  }

  last_timestamp_ = processed->timestamp_ms;
  last_rate_ = processed->sample_rate;
  flush_pre_ready();

  if (whisper_mode_ && whisper_fallback_) {
    last_voice_ = deps_.clock.now_steady();
    send_or_hold(std::move(*processed));
    return;
  }
  gate_and_send(*processed);
}

void AudioProcessingLoop::count_received(const AudioChunk& chunk) {
  ++received_;
  if (received_ == 1)
    QV_INFO(kTarget, "First audio chunk received: samples={}, sample_rate={}, channels={}, rms={:.6f}, source={}",
            chunk.samples.size(), chunk.sample_rate, chunk.channels, chunk.rms,
            started_with_prefetch_ ? "prefetched_or_live" : "live");
}

// Loudness so far and how long the input was active, which the silent-input
// warnings judge by.
void AudioProcessingLoop::measure_input(const AudioChunk& chunk) {
  max_rms_ = std::max(max_rms_, chunk.rms);
  float peak = 0.0f;
  for (float s : chunk.samples) peak = std::max(peak, std::abs(s));
  max_peak_ = std::max(max_peak_, peak);
  const std::uint64_t per_second = std::max<std::uint64_t>(1, std::uint64_t{chunk.sample_rate} * chunk.channels);
  const std::uint64_t duration_ms = chunk.samples.size() * 1000 / per_second;
  if (whisper_mode_) {
    if (chunk.rms >= 0.0018f || peak >= 0.008f)
      whisper_active_ms_ = saturating_add(whisper_active_ms_, std::max<std::uint64_t>(1, duration_ms));
  } else if (vad_.model) {
    if (chunk.rms >= 0.0022f || peak >= 0.0085f)
      normal_active_ms_ = saturating_add(normal_active_ms_, std::max<std::uint64_t>(1, duration_ms));
  }
  if (received_ % 100 == 1)
    QV_DEBUG(kTarget, "Audio: chunks={}, rms={:.6f}, max_rms={:.6f}, sent={}, bytes={}, vad_silence={}", received_,
             chunk.rms, max_rms_, sent_, bytes_, vad_silence_);
}

std::optional<AudioChunk> AudioProcessingLoop::run_processor(const AudioChunk& chunk) {
  std::optional<AudioChunk> processed;
  deps_.state.audio_processor.with_write([&](auto& p) {
    if (p) processed = p->process(chunk);
  });
  return processed;
}

// False when the chunk has nothing to send: the processor kept it, or its
// rate is not the service's.
bool AudioProcessingLoop::conversion_usable(const std::optional<AudioChunk>& processed) {
  if (!processed) {
    if (received_ < 6) QV_DEBUG(kTarget, "Processor returned None for chunk {}", received_);
    return false;
  }
  if (received_ == 1)
    QV_INFO(kTarget, "First processed chunk: samples={}, sample_rate={}", processed->samples.size(),
            processed->sample_rate);
  if (processed->sample_rate != 16000) {
    QV_WARN(kTarget, "Unexpected sample rate: {}, expected 16000", processed->sample_rate);
    return false;
  }
  return true;
}

void AudioProcessingLoop::enhance_for_whisper(AudioChunk& processed) {
  deps_.state.whisper_processor.with_write([&](auto& w) {
    if (!w) return;
    processed.samples = w->process(processed.samples);
    processed.rms = compute_rms(processed.samples);
    if (received_ % 100 == 1)
      QV_DEBUG(kTarget, "Whisper processing: gain={:.1f}dB, output_rms={:.6f}", w->gain_db(), processed.rms);
  });
}

// Nothing sent 1.5 s into a whispered recording: input loud enough forces the
// audio past the voice gate; otherwise the user is told once that the
// microphone seems silent.
void AudioProcessingLoop::check_whisper_fallback(std::uint64_t elapsed_ms) {
  if (whisper_fallback_ || sent_ != 0 || elapsed_ms < 1500) return;
  if (max_rms_ >= 0.003f && max_peak_ >= 0.012f && whisper_active_ms_ >= 350) {
    whisper_fallback_ = true;
    QV_WARN(kTarget,
            "Whisper VAD fallback enabled: no audio sent after {}ms, max_rms={:.6f}, max_peak={:.6f}, "
            "active_ms={} (forcing passthrough)",
            elapsed_ms, max_rms_, max_peak_, whisper_active_ms_);
  } else if (!fallback_reported_) {
    fallback_reported_ = true;
    QV_WARN(kTarget,
            "Whisper VAD fallback suppressed: elapsed={}ms, max_rms={:.6f}, max_peak={:.6f}, active_ms={} "
            "(thresholds rms>={:.6f}, peak>={:.6f}, active_ms>={})",
            elapsed_ms, max_rms_, max_peak_, whisper_active_ms_, 0.003, 0.012, 350);
    emit("recording_warning",
         {{"code", "SILENT_INPUT"},
          {"message", "No microphone input detected. Please check mic permission and input device."}});
  }
}

// Sustained input the voice model never took for speech: the user is told
// once; the audio still is not sent.
void AudioProcessingLoop::warn_blocked_speech(std::uint64_t elapsed_ms) {
  const bool sustained = normal_active_ms_ >= 240 && (max_rms_ >= 0.003f || max_peak_ >= 0.01f);
  if (!vad_.model || no_speech_reported_ || sent_ != 0 || elapsed_ms < 500 || !sustained) return;
  no_speech_reported_ = true;
  QV_WARN(kTarget,
          "Normal mode VAD blocked sustained input: elapsed={}ms, max_rms={:.6f}, max_peak={:.6f}, active_ms={} "
          "(showing warning only, not sending audio)",
          elapsed_ms, max_rms_, max_peak_, normal_active_ms_);
  emit("recording_warning",
       {{"code", "NO_VALID_SPEECH"},
        {"message", "Input activity detected, but no valid speech was recognized. Audio was not sent."}});
}

// Cuts the buffered audio into frames for the voice-activity detector; speech
// goes out, silence is counted and dropped, a partial frame waits for more.
void AudioProcessingLoop::gate_and_send(const AudioChunk& processed) {
  std::vector<AudioChunk> to_send;
  frame_buffer_.insert(frame_buffer_.end(), processed.samples.begin(), processed.samples.end());
  const std::size_t frame_len = vad_.frame_samples;
  std::size_t offset = 0;
  while (frame_buffer_.size() - offset >= frame_len) {
    std::span<const float> frame(frame_buffer_.data() + offset, frame_len);
    offset += frame_len;
    VadOutput out = detect_voice(frame);
    ++frames_;
    collect_speech(out, to_send);
  }
  frame_buffer_.erase(frame_buffer_.begin(), frame_buffer_.begin() + static_cast<std::ptrdiff_t>(offset));
  flush_pre_ready();
  for (auto& c : to_send) send_or_hold(std::move(c));
}

VadOutput AudioProcessingLoop::detect_voice(std::span<const float> frame) {
  if (!vad_.model || silero_failed_) return detector_.process_frame(frame);
  auto p = vad_.model->infer(frame);
  if (p) return detector_.process_model_frame(frame, std::clamp(*p, 0.0f, 1.0f));
  QV_WARN(kTarget, "Silero inference failed, fallback to energy VAD for this session: {}", p.error());
  silero_failed_ = true;
  return detector_.process_frame(frame);
}

void AudioProcessingLoop::collect_speech(VadOutput& out, std::vector<AudioChunk>& to_send) {
  switch (out.kind) {
    case VadOutput::Kind::SpeechEnd:
      QV_INFO(kTarget, "VAD: Speech ended (sent {} chunks so far)", sent_);
      [[fallthrough]];
    case VadOutput::Kind::Silence:
      ++vad_silence_;
      ++dropped_;
      break;
    case VadOutput::Kind::SpeechStart:
      QV_INFO(kTarget, "VAD: Speech started — flushing {} pre-speech frames + current",
              out.frames.empty() ? 0 : out.frames.size() - 1);
      [[fallthrough]];
    case VadOutput::Kind::Speech:
      last_voice_ = deps_.clock.now_steady();
      for (auto& f : out.frames) to_send.push_back(speech_chunk(std::move(f), last_timestamp_, last_rate_));
      break;
  }
}

void AudioProcessingLoop::emit_level(const AudioChunk& chunk) {
  const float k = whisper_mode_ ? 50.0f : 20.0f;
  const float level = std::max(std::min(chunk.rms * k, 1.0f), 0.01f);
  const auto now = deps_.clock.now_steady();
  if (chunk.rms > 0.005f) deps_.state.mark_voice_activity();
  if (received_ == 1 || !last_level_ || now - *last_level_ >= kLevelInterval) {
    last_level_ = now;
    // The sink reports its own delivery failures; emission never fails here.
    emit("audio_level", {{"level", level}, {"raw_rms", chunk.rms}, {"timestamp", chunk.timestamp_ms}});
  }
}

void AudioProcessingLoop::send_or_hold(AudioChunk chunk) {
  // Audio held for the service goes out first: new audio queues behind it.
  if (!pre_ready_.empty()) {
    push_pending_chunk(pre_ready_, std::move(chunk));
    return;
  }
  auto outcome = deps_.send.send_audio_chunk(chunk);
  if (!outcome) {
    if (failures_ < 3 || received_ % 100 == 1)
      QV_WARN(kTarget, "Failed to send audio (chunk={}, sent={}, consecutive_errors={}): {}", received_, sent_,
              failures_ + 1, app_error_to_string(outcome.error()));
    count_send_failure();
    return;
  }
  switch (*outcome) {
    case SendOutcome::Sent: on_sent(chunk); break;
    case SendOutcome::WaitingForServer:
      if (sent_ == 0 && received_ % 10 == 1) QV_DEBUG(kTarget, "Waiting for SERVER_READY...");
      push_pending_chunk(pre_ready_, std::move(chunk));
      break;
    case SendOutcome::NoConnection:
      if (sent_ == 0 && received_ % 10 == 1)
        QV_DEBUG(kTarget, "WebSocket unavailable, buffering local audio until connection is ready...");
      push_pending_chunk(pre_ready_, std::move(chunk));
      break;
  }
}

void AudioProcessingLoop::flush_pre_ready() {
  while (!pre_ready_.empty()) {
    auto outcome = deps_.send.send_audio_chunk(pre_ready_.front());
    if (!outcome) {
      QV_DEBUG(kTarget, "Failed to flush pre-ready audio chunk (will retry): {}", app_error_to_string(outcome.error()));
      count_send_failure();
      return;
    }
    if (*outcome != SendOutcome::Sent) return;
    on_sent(pre_ready_.front());
    pre_ready_.pop_front();
  }
}

void AudioProcessingLoop::count_send_failure() {
  if (++failures_ != kErrorAfterFailures) return;
  QV_ERROR(kTarget, "Too many consecutive send failures — connection likely dead");
  emit("recording_error", {{"message", "Connection lost to server"}});
}

void AudioProcessingLoop::on_sent(const AudioChunk& chunk) {
  ++sent_;
  failures_ = 0;
  bytes_ += 2 * chunk.samples.size();
  if (sent_ == 1) {
    QV_INFO(kTarget, "Started sending audio to WebSocket (VAD active, sample_rate={})", chunk.sample_rate);
  } else if (sent_ % 100 == 0) {
    QV_INFO(kTarget, "Sent {} audio chunks, {} bytes total (vad_silence={})", sent_, bytes_, vad_silence_);
  }
}

void AudioProcessingLoop::vad_stats() {
  const auto now = deps_.clock.now_steady();
  if (now - stats_start_ < std::chrono::seconds(1)) return;
  const double s = std::max(std::chrono::duration<double>(now - stats_start_).count(), 0.001);
  QV_DEBUG(kTarget, "VAD stats: dropped_silence={} ({:.1f}/s, {:.1f}%), processed={} ({:.1f}/s)", dropped_,
           double(dropped_) / s, frames_ ? double(dropped_) / double(frames_) * 100.0 : 0.0, frames_,
           double(frames_) / s);
  stats_start_ = now;
  frames_ = dropped_ = 0;
}

void AudioProcessingLoop::check_auto_stop() {
  if (auto_stop_requested_) return;
  const auto now = deps_.clock.now_steady();
  const auto since = now - last_voice_.value_or(loop_start_);
  if (std::chrono::duration_cast<std::chrono::seconds>(since) < kAutoStopAfter) return;
  auto_stop_requested_ = true;
  const auto silence_ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  QV_INFO(kTarget, "Auto-stop: no voice for {}ms (threshold={}ms, had_voice={}, chunks_sent={}), requesting stop",
          silence_ms, 8000, last_voice_.has_value(), sent_);
  emit("auto_stop_silence", {{"silence_ms", silence_ms}, {"had_voice", last_voice_.has_value()}, {"chunks_sent", sent_}});
}

Result<std::thread> start_audio_processing(ProcessingLoopDeps deps, bool whisper_mode, ChunkReceiver receiver,
                                           std::vector<AudioChunk> prefetched) {
  return runtime::start_named_thread(
      "audio-processing", [deps = std::move(deps), whisper_mode, receiver = std::move(receiver),
                           prefetched = std::move(prefetched)]() mutable {
        AudioProcessingLoop loop(std::move(deps), whisper_mode, std::move(receiver), std::move(prefetched));
        loop.run();
      });
}

}  // namespace qv::audio
