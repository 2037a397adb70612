// Voice-activity detection: an adaptive energy judge and the speech-state
// machine that turns per-frame judgements (energy or model) into what to send.
//
// VoiceActivityDetector is plain single-threaded state owned by one processing
// loop; it does no I/O apart from debug logging. Frames are 16 kHz mono floats
// of `frame_samples()` samples (the caller cuts them; any length is accepted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string_view>
#include <vector>

namespace qv::audio {

struct VadConfig {
  float zcr_min;
  float zcr_max;
  std::uint32_t sample_rate;
  std::uint32_t frame_ms;
  float min_threshold;
  std::uint32_t speech_start_frames;
  std::uint32_t hangover_frames;
  std::uint32_t pre_speech_frames;
  std::uint32_t min_speech_frames;
  float noise_multiplier;
  float max_threshold;
  std::uint32_t warmup_frames;
  float snr_start_db;
  float snr_continue_db;
  float peak_ratio;
  bool use_zcr;
  bool lenient;

  // Normal mode without the model.
  static VadConfig energy();
  // Normal mode with the Silero model (32 ms frames of 512 samples).
  static VadConfig silero();
  // Whisper mode: energy judge tuned for quiet speech.
  static VadConfig whisper();
};

enum class VadState { Silence, PossibleSpeech, Speech, PossibleSilence };
std::string_view to_string(VadState state);

using VadFrame = std::vector<float>;

struct VadOutput {
  enum class Kind { Silence, SpeechStart, Speech, SpeechEnd };
  Kind kind = Kind::Silence;
  // SpeechStart: the pre-speech ring (oldest first) then the pending frames.
  // Speech: the judged frame. Silence and SpeechEnd: empty (send nothing).
  std::vector<VadFrame> frames;
};

class VoiceActivityDetector {
 public:
  explicit VoiceActivityDetector(const VadConfig& config);

  // Energy path: detect_voice, the warm-up guard, update_speech_state, vad_decision.
  VadOutput process_frame(std::span<const float> frame);
  // Model path: counts the frame, then advances the state machine with
  // voiced = probability >= 0.5.
  VadOutput process_model_frame(std::span<const float> frame, float probability);

  // Judges one frame by energy (adapts noise floor and threshold in Silence).
  bool detect_voice(std::span<const float> frame);
  void update_speech_state(bool voiced, std::span<const float> frame);
  VadOutput vad_decision(VadState before, std::span<const float> frame);

  // Back to Silence with empty ring and pending list and a zero frame count;
  // threshold and noise floor are kept.
  void reset();

  const VadConfig& config() const { return config_; }
  std::size_t frame_samples() const { return frame_samples_; }
  std::size_t ring_capacity() const { return ring_capacity_; }
  VadState state() const { return state_; }
  float threshold() const { return threshold_; }
  float noise_floor() const { return noise_floor_; }
  std::uint64_t frame_count() const { return frame_count_; }
  const std::deque<VadFrame>& pre_speech_ring() const { return ring_; }
  const std::vector<VadFrame>& pending() const { return pending_; }
  std::uint32_t speech_length() const { return speech_length_; }

  static constexpr float kModelSpeechThreshold = 0.5f;

 private:
  struct Judgement {
    bool voiced;
    float energy;
    float peak;
  };
  Judgement judge(std::span<const float> frame);
  void push_ring(VadFrame frame);

  VadConfig config_;
  std::size_t frame_samples_;
  std::size_t ring_capacity_;
  std::deque<VadFrame> ring_;
  std::vector<VadFrame> pending_;
  std::uint64_t frame_count_ = 0;
  std::uint32_t run_ = 0;            // confirmation or hangover count
  std::uint32_t speech_length_ = 0;  // frames of the current speech
  float threshold_;
  float noise_floor_;
  VadState state_ = VadState::Silence;
};

}  // namespace qv::audio
