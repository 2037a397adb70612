#include "audio/capture.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/log/log.hpp"

namespace qv::audio {
namespace {
constexpr const char* kTarget = "murmelin_lib::audio::capture";

// Counts data callbacks across all captures, so only the program's first
// three are logged.
std::atomic<std::uint64_t>& callback_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

std::string format_text(const platform::StreamConfig& c) {
  return fmt::format("{}Hz, {} ch, {}", c.sample_rate, c.channels, c.format_name);
}

// Everything the data callback owns: the sending end, the pending samples and
// the chunk geometry.
class ChunkCutter {
 public:
  ChunkCutter(std::unique_ptr<ChunkSender> sender, std::size_t chunk_samples, std::uint32_t rate,
              std::uint16_t channels, float threshold, std::shared_ptr<CaptureShared> shared, runtime::TimeSource& time)
      : sender_(std::move(sender)),
        chunk_samples_(chunk_samples),
        rate_(rate),
        channels_(channels),
        threshold_(threshold),
        shared_(std::move(shared)),
        time_(time) {
    pending_.reserve(2 * chunk_samples_);
    scratch_.reserve(2 * chunk_samples_);
  }

  void on_data(const platform::SampleBuffer& buffer) {
    if (!shared_->recording.load()) return;
    scratch_.clear();
    std::visit(
        [&](const auto& span) {
          using T = typename std::decay_t<decltype(span)>::element_type;
          for (auto x : span) {
            if constexpr (std::is_same_v<T, const float>) {
              scratch_.push_back(x);
            } else if constexpr (std::is_same_v<T, const std::int16_t>) {
              scratch_.push_back(i16_to_f32(x));
            } else {
              scratch_.push_back(u16_to_f32(x));
            }
          }
        },
        buffer);
    const auto call = callback_counter().fetch_add(1);
    if (call < 3) {
      float max_abs = 0.0f;
      std::size_t non_zero = 0;
      for (float s : scratch_) {
        max_abs = std::max(max_abs, std::abs(s));
        non_zero += s != 0.0f;
      }
      QV_INFO(kTarget, "Audio callback #{}: samples={}, max_abs={:.6f}, non_zero={}", call, scratch_.size(), max_abs,
              non_zero);
    }
    pending_.insert(pending_.end(), scratch_.begin(), scratch_.end());
    std::size_t offset = 0;
    while (pending_.size() - offset >= chunk_samples_) {
      AudioChunk chunk;
      chunk.samples.assign(pending_.begin() + static_cast<std::ptrdiff_t>(offset),
                           pending_.begin() + static_cast<std::ptrdiff_t>(offset + chunk_samples_));
      offset += chunk_samples_;
      chunk.timestamp_ms = elapsed_ms();
      chunk.sample_rate = rate_;
      chunk.channels = channels_;
      chunk.rms = compute_rms(chunk.samples);
      chunk.above_threshold = chunk.rms > threshold_;
      sender_->try_send(std::move(chunk));  // a full queue drops the chunk
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
  }

  static void on_error(CaptureShared& shared, const std::string& text) {
    if (shared.recording.exchange(false)) {
      {
        std::lock_guard lock(shared.mutex);
        shared.stream_error = text;
      }
      QV_ERROR(kTarget, "Audio stream error: {}", text);
    } else {
      QV_DEBUG(kTarget, "Audio stream error after stop (ignored): {}", text);
    }
  }

 private:
  std::uint64_t elapsed_ms() {
    std::optional<runtime::SteadyTime> start;
    {
      std::lock_guard lock(shared_->mutex);
      start = shared_->start_time;
    }
    if (!start) return 0;
    const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(time_.now() - *start).count();
    return d < 0 ? 0 : static_cast<std::uint64_t>(d);
  }

  std::unique_ptr<ChunkSender> sender_;
  std::size_t chunk_samples_;
  std::uint32_t rate_;
  std::uint16_t channels_;
  float threshold_;
  std::shared_ptr<CaptureShared> shared_;
  runtime::TimeSource& time_;
  std::vector<float> pending_;
  std::vector<float> scratch_;
};

}  // namespace

AudioCapture::AudioCapture(platform::AudioInput& input, runtime::TimeSource& time, const CaptureParams& params)
    : input_(input), time_(time), params_(params), shared_(std::make_shared<CaptureShared>()) {}

AudioCapture::~AudioCapture() { stop(); }

Result<ChunkReceiver> AudioCapture::start() {
  if (shared_->recording.load() && receiver_) return *receiver_;

  if (log::enabled(log::Level::Debug, kTarget)) {
    QV_DEBUG(kTarget, "Available audio input devices:");
    if (auto devices = input_.input_devices()) {
      for (std::size_t i = 0; i < devices->size(); ++i) {
        const auto& d = (*devices)[i];
        auto name = d->name();
        auto config = d->default_input_config();
        QV_DEBUG(kTarget, "  [{}] {} - {}", i, name ? *name : "Unknown",
                 config ? fmt::format("{}Hz, {} ch", config->sample_rate, config->channels) : "N/A");
      }
    }
  }

  std::shared_ptr<platform::InputDevice> device;
  if (!device_name_) {
    QV_INFO(kTarget, "Using default input device");
    device = input_.default_input_device();
    if (!device) return fail(AudioError::no_input_device());
  } else {
    QV_INFO(kTarget, "Using specified device: {}", *device_name_);
    auto devices = input_.input_devices();
    if (!devices) return fail(AudioError::device_enumeration(devices.error()));
    for (const auto& d : *devices) {
      auto name = d->name();
      if (name && *name == *device_name_) {
        device = d;
        break;
      }
    }
    if (!device) return fail(AudioError::no_input_device());
  }
  auto name = device->name();
  const std::string chosen = name ? *name : device_name_.value_or("Unknown");
  QV_INFO(kTarget, "Selected audio device: {}", chosen);
  device_name_ = chosen;

  auto config = device->default_input_config();
  if (!config) return fail(AudioError::stream_build(config.error()));
  QV_INFO(kTarget, "Device config: {}", format_text(*config));
  sample_rate_ = config->sample_rate;
  const std::uint16_t channels = std::max<std::uint16_t>(config->channels, 1);
  const std::size_t frames = std::max<std::uint32_t>(config->sample_rate / 25, 1);
  QV_INFO(kTarget, "Capture chunking: {}ms ({} samples/channel @ {}Hz, channels={})", 40, frames,
          config->sample_rate, channels);

  if (config->format == platform::SampleFormat::Other)
    return fail(AudioError::stream_build(fmt::format("Unsupported sample format: {}", config->format_name)));

  auto channel = make_chunk_channel();
  receiver_ = channel.receiver;
  {
    const auto started = time_.now();  // outside the lock: the time source may take locks of its own
    std::lock_guard lock(shared_->mutex);
    shared_->start_time = started;
    shared_->stream_error.reset();
  }
  shared_->recording.store(true);

  auto cutter = std::make_shared<ChunkCutter>(std::move(channel.sender), frames * channels, config->sample_rate,
                                              channels, params_.threshold, shared_, time_);
  platform::StreamCallbacks callbacks;
  callbacks.on_data = [cutter](const platform::SampleBuffer& b) { cutter->on_data(b); };
  callbacks.on_error = [shared = shared_](const std::string& text) { ChunkCutter::on_error(*shared, text); };
  auto stream = input_.build_input_stream(*device, *config, std::move(callbacks));
  if (!stream) {
    shared_->recording.store(false);
    receiver_.reset();
    return fail(AudioError::stream_build(stream.error()));
  }
  if (auto played = (*stream)->play(); !played) {
    shared_->recording.store(false);
    receiver_.reset();
    return fail(AudioError::stream_open(played.error()));
  }
  stream_ = std::move(*stream);
  QV_INFO(kTarget, "Audio capture started");
  return *receiver_;
}

void AudioCapture::stop() {
  shared_->recording.store(false);
  if (stream_) {
    if (auto paused = stream_->pause(); !paused) QV_WARN(kTarget, "stream.pause() failed (non-fatal): {}", paused.error());
    stream_.reset();
  }
  receiver_.reset();
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stream_error.reset();
  }
  QV_INFO(kTarget, "Audio capture stopped (mic released)");
}

std::optional<std::string> AudioCapture::take_stream_error() {
  std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->stream_error, std::nullopt);
}

}  // namespace qv::audio
