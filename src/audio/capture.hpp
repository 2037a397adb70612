// Capture from one input device at its own format, cut into 40 ms chunks on
// a bounded queue of 64. Log target murmelin_lib::audio::capture.
//
// Thread-safety: start, stop, the setters and getters need exclusive access
// (the owner serialises them). take_stream_error may be called from any
// thread. The stream's callbacks share only the atomic recording flag, the
// locked start time and error slot, and the queue's sending end.
//
// Lifetime: `input` and `time` must outlive the capture.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/capture_params.hpp"
#include "audio/chunk_queue.hpp"
#include "core/errors/app_error.hpp"
#include "platform/audio_input.hpp"
#include "runtime/time_source.hpp"

namespace qv::audio {

// State shared between a capture and its stream callbacks.
struct CaptureShared {
  std::atomic<bool> recording{false};
  std::mutex mutex;
  std::optional<runtime::SteadyTime> start_time;
  std::optional<std::string> stream_error;
};

class AudioCapture {
 public:
  AudioCapture(platform::AudioInput& input, runtime::TimeSource& time, const CaptureParams& params);
  ~AudioCapture();
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  // The device to open; unset means the system default.
  void set_device_name(std::string name) { device_name_ = std::move(name); }
  // Before start: the requested device; after a successful start: the device opened.
  const std::optional<std::string>& device_name() const { return device_name_; }

  // Opens the device and starts producing chunks. A second start while
  // recording returns another handle to the same queue.
  Result<ChunkReceiver> start();
  // Stops production, closes the device and drops the queue. Never call it
  // from a stream callback.
  void stop();

  // Takes the text of a stream error reported while recording.
  std::optional<std::string> take_stream_error();
  bool is_recording() const { return shared_->recording.load(); }
  // 48000 until a start has read the device's format.
  std::uint32_t sample_rate() const { return sample_rate_; }

 private:
  platform::AudioInput& input_;
  runtime::TimeSource& time_;
  CaptureParams params_;
  std::optional<std::string> device_name_;
  std::shared_ptr<CaptureShared> shared_;
  std::optional<ChunkReceiver> receiver_;
  std::unique_ptr<platform::InputStream> stream_;
  std::uint32_t sample_rate_ = 48000;
};

// Sample conversions of the data callback.
inline float i16_to_f32(std::int16_t x) { return static_cast<float>(x) / 32768.0f; }
inline float u16_to_f32(std::uint16_t x) { return static_cast<float>(static_cast<std::int32_t>(x) - 32768) / 32768.0f; }

}  // namespace qv::audio
