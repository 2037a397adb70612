// Audio input devices and capture streams: the operating system's microphone
// layer as the capture code sees it. Backends: sim/ (scripted, for tests) and
// linux/ (PulseAudio).
//
// Failures carry the layer's own text. Threading: AudioInput and InputDevice
// members may be called from any thread. A stream's data and error callbacks
// run on a thread the backend owns; they must not block and must not call back
// into the stream. Releasing a stream (its destructor) waits until no callback
// is running any more, so it must not be called from inside a callback.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace qv::platform {

template <class T>
using AudioResult = std::expected<T, std::string>;

enum class SampleFormat { F32, I16, U16, Other };

// A supported input configuration: a rate range at one channel count.
struct ConfigRange {
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  std::uint16_t channels = 1;
};

// The device's default input format. `format_name` names the sample format in
// messages (for example "f32", "i24").
struct StreamConfig {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
  std::string format_name;
};

// One buffer as the device delivered it, interleaved.
using SampleBuffer =
    std::variant<std::span<const float>, std::span<const std::int16_t>, std::span<const std::uint16_t>>;

class InputStream {
 public:
  // Releases the device; no callback runs after the destructor returns.
  virtual ~InputStream() = default;
  // Starts delivering buffers.
  virtual AudioResult<void> play() = 0;
  // Stops delivering buffers; the device stays open.
  virtual AudioResult<void> pause() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual AudioResult<std::string> name() const = 0;
  virtual AudioResult<std::vector<ConfigRange>> input_ranges() const = 0;
  virtual AudioResult<StreamConfig> default_input_config() const = 0;
};

struct StreamCallbacks {
  std::function<void(const SampleBuffer&)> on_data;
  std::function<void(const std::string&)> on_error;
};

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // Every device with at least one input configuration, in the layer's order.
  virtual AudioResult<std::vector<std::shared_ptr<InputDevice>>> input_devices() = 0;
  // The system's default input device; null when there is none.
  virtual std::shared_ptr<InputDevice> default_input_device() = 0;
  // A paused stream on `device` in `config`. A device that disappears while
  // the stream exists fails the stream (on_error); it never moves silently to
  // another device.
  virtual AudioResult<std::unique_ptr<InputStream>> build_input_stream(InputDevice& device,
                                                                       const StreamConfig& config,
                                                                       StreamCallbacks callbacks) = 0;
};

}  // namespace qv::platform
