#include "audio/vad.hpp"

#include <algorithm>
#include <cmath>

#include "core/log/log.hpp"

namespace qv::audio {
namespace {
constexpr std::string_view kTarget = "murmelin_lib::audio::vad";
}

VadConfig VadConfig::energy() {
  return {.zcr_min = 0.02f, .zcr_max = 0.6f, .sample_rate = 16000, .frame_ms = 20, .min_threshold = 0.008f,
          .speech_start_frames = 2, .hangover_frames = 20, .pre_speech_frames = 8, .min_speech_frames = 3,
          .noise_multiplier = 1.5f, .max_threshold = 0.05f, .warmup_frames = 0, .snr_start_db = 0.0f,
          .snr_continue_db = 0.0f, .peak_ratio = 0.0f, .use_zcr = true, .lenient = false};
}

VadConfig VadConfig::silero() {
  return {.zcr_min = 0.0f, .zcr_max = 1.0f, .sample_rate = 16000, .frame_ms = 32, .min_threshold = 0.01f,
          .speech_start_frames = 2, .hangover_frames = 13, .pre_speech_frames = 6, .min_speech_frames = 2,
          .noise_multiplier = 1.5f, .max_threshold = 0.05f, .warmup_frames = 0, .snr_start_db = 0.0f,
          .snr_continue_db = 0.0f, .peak_ratio = 0.0f, .use_zcr = false, .lenient = false};
}

VadConfig VadConfig::whisper() {
  return {.zcr_min = 0.0f, .zcr_max = 1.0f, .sample_rate = 16000, .frame_ms = 20, .min_threshold = 0.0012f,
          .speech_start_frames = 2, .hangover_frames = 25, .pre_speech_frames = 15, .min_speech_frames = 2,
          .noise_multiplier = 1.6f, .max_threshold = 0.008f, .warmup_frames = 8, .snr_start_db = 2.5f,
          .snr_continue_db = 1.5f, .peak_ratio = 1.6f, .use_zcr = false, .lenient = true};
}

std::string_view to_string(VadState state) {
  switch (state) {
    case VadState::Silence: return "Silence";
    case VadState::PossibleSpeech: return "PossibleSpeech";
    case VadState::Speech: return "Speech";
    case VadState::PossibleSilence: return "PossibleSilence";
  }
  return "?";
}

VoiceActivityDetector::VoiceActivityDetector(const VadConfig& config)
    : config_(config),
      frame_samples_(std::size_t{config.frame_ms} * 16),
      ring_capacity_(std::max<std::size_t>(config.pre_speech_frames, std::size_t{config.warmup_frames} + 2)),
      threshold_(config.min_threshold),
      noise_floor_(config.min_threshold * 0.5f) {
  pending_.reserve(2);
}

VoiceActivityDetector::Judgement VoiceActivityDetector::judge(std::span<const float> x) {
  const std::size_t n = x.size();
  double sum_sq = 0.0;
  float peak = 0.0f;
  for (float v : x) {
    sum_sq += double{v} * double{v};
    peak = std::max(peak, std::fabs(v));
  }
  const float energy = n == 0 ? 0.0f : static_cast<float>(std::sqrt(sum_sq / static_cast<double>(n)));

  float zcr = 0.0f;
  if (config_.use_zcr && n >= 2) {
    std::size_t crossings = 0;
    for (std::size_t i = 1; i < n; ++i) crossings += (x[i] >= 0.0f) != (x[i - 1] >= 0.0f);
    zcr = static_cast<float>(crossings) / static_cast<float>(n - 1);
  }

  ++frame_count_;

  // Adapt only while nothing is being said, so speech never raises its own bar.
  if (state_ == VadState::Silence) {
    const float rate = energy > 1.2f * threshold_ ? 0.01f : 0.05f;
    noise_floor_ = (1.0f - rate) * noise_floor_ + rate * energy;
    threshold_ = std::min(std::max(noise_floor_ * config_.noise_multiplier, config_.min_threshold), config_.max_threshold);
  }

  const float floor = std::max(noise_floor_, config_.min_threshold * 0.5f) + 1e-6f;
  const float snr_db = 20.0f * std::log10((energy + 1e-6f) / floor);
  const float ratio = peak / floor;

  const bool starting = state_ == VadState::Silence || state_ == VadState::PossibleSpeech;
  const float effective = starting ? threshold_ : threshold_ * 0.85f;
  const float snr_needed = starting ? config_.snr_start_db : config_.snr_continue_db;
  const bool snr_ok = snr_needed <= std::max(snr_db, 0.0f);
  const bool peak_ok = config_.peak_ratio <= std::max(ratio, 0.0f);
  const bool zcr_ok = !config_.use_zcr || (config_.zcr_min <= zcr && zcr <= config_.zcr_max);

  const bool loud = energy > effective;
  const bool voiced = config_.lenient ? (loud || (snr_ok && peak_ok)) && zcr_ok : loud && snr_ok && peak_ok && zcr_ok;
  if (voiced) {
    QV_DEBUG(kTarget,
             "VAD detect_voice: energy={:.6f}, peak={:.6f}, threshold={:.6f}, snr_db={:.2f}, peak_ratio={:.2f}, result={}",
             energy, peak, threshold_, snr_db, ratio, true);
  }
  return {voiced, energy, peak};
}

bool VoiceActivityDetector::detect_voice(std::span<const float> frame) { return judge(frame).voiced; }

VadOutput VoiceActivityDetector::process_frame(std::span<const float> frame) {
  auto [voiced, energy, peak] = judge(frame);
  if (voiced && frame_count_ <= config_.warmup_frames) {
    // The floor has not settled yet: only clearly loud frames may start speech.
    if (energy >= 1.25f * threshold_ || peak >= 4.0f * threshold_) {
      QV_DEBUG(kTarget, "VAD warmup early speech accepted: energy={:.6f}, peak={:.6f}, threshold={:.6f}, frame={}",
               energy, peak, threshold_, frame_count_);
    } else {
      voiced = false;
    }
  }
  const VadState before = state_;
  update_speech_state(voiced, frame);
  return vad_decision(before, frame);
}

VadOutput VoiceActivityDetector::process_model_frame(std::span<const float> frame, float probability) {
  ++frame_count_;
  const VadState before = state_;
  update_speech_state(probability >= kModelSpeechThreshold, frame);
  return vad_decision(before, frame);
}

void VoiceActivityDetector::push_ring(VadFrame frame) {
  ring_.push_back(std::move(frame));
  while (ring_.size() > ring_capacity_) ring_.pop_front();
}

void VoiceActivityDetector::update_speech_state(bool voiced, std::span<const float> frame) {
  switch (state_) {
    case VadState::Silence:
      if (!voiced) {
        push_ring(VadFrame(frame.begin(), frame.end()));
      } else {
        state_ = VadState::PossibleSpeech;
        run_ = 1;
        pending_.clear();
        pending_.emplace_back(frame.begin(), frame.end());
      }
      break;
    case VadState::PossibleSpeech:
      if (voiced) {
        ++run_;
        pending_.emplace_back(frame.begin(), frame.end());
        if (run_ >= config_.speech_start_frames) {
          state_ = VadState::Speech;
          speech_length_ = run_;
          QV_DEBUG(kTarget, "VAD: Speech started (pre_speech={}, pending={})", ring_.size(), pending_.size());
        }
      } else {
        state_ = VadState::Silence;
        run_ = 0;
        for (auto& f : pending_) push_ring(std::move(f));
        pending_.clear();
        push_ring(VadFrame(frame.begin(), frame.end()));
      }
      break;
    case VadState::Speech:
      if (voiced) {
        run_ = 0;
        ++speech_length_;
      } else {
        state_ = VadState::PossibleSilence;
        run_ = 1;
      }
      break;
    case VadState::PossibleSilence:
      if (voiced) {
        state_ = VadState::Speech;
        speech_length_ = speech_length_ + run_ + 1;
        run_ = 0;
      } else {
        ++run_;
        if (run_ >= config_.hangover_frames) {
          if (speech_length_ >= config_.min_speech_frames) {
            QV_DEBUG(kTarget, "VAD: Speech ended (duration: {} frames)", speech_length_);
          }
          state_ = VadState::Silence;
          run_ = 0;
          speech_length_ = 0;
        }
      }
      break;
  }
}

VadOutput VoiceActivityDetector::vad_decision(VadState before, std::span<const float> frame) {
  using Kind = VadOutput::Kind;
  const VadState after = state_;
  switch (before) {
    case VadState::Silence:
      return {};
    case VadState::PossibleSpeech: {
      if (after != VadState::Speech) return {};
      VadOutput out{Kind::SpeechStart, {}};
      out.frames.reserve(ring_.size() + pending_.size());
      for (auto& f : ring_) out.frames.push_back(std::move(f));
      for (auto& f : pending_) out.frames.push_back(std::move(f));
      ring_.clear();
      pending_.clear();
      return out;
    }
    case VadState::Speech:
      if (after == VadState::Speech) return {Kind::Speech, {VadFrame(frame.begin(), frame.end())}};
      return {};
    case VadState::PossibleSilence:
      if (after == VadState::Silence) return {Kind::SpeechEnd, {}};
      if (after == VadState::Speech) return {Kind::Speech, {VadFrame(frame.begin(), frame.end())}};
      return {};
  }
  return {};
}

void VoiceActivityDetector::reset() {
  state_ = VadState::Silence;
  run_ = 0;
  speech_length_ = 0;
  ring_.clear();
  pending_.clear();
  frame_count_ = 0;
}

}  // namespace qv::audio
