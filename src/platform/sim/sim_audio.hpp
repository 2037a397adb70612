// Simulated microphones for tests. Each device is scripted: its name, formats,
// failures and the audio it delivers. Time is simulated too: sleep_for (and
// advance) moves the sim's clock and makes every playing stream deliver the
// audio of that interval on the calling thread, so capture and self-check
// tests run deterministically without real waiting.
//
// Thread-safety: every member may be called from any thread. Callbacks run
// under the sim's lock, so they must not call back into the sim.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_input.hpp"
#include "runtime/time_source.hpp"

namespace qv::platform::sim {

// The audio a simulated microphone delivers: a value per frame and channel.
using SimSignal = std::function<float(std::uint64_t frame, std::uint16_t channel)>;

SimSignal silence();
SimSignal sine(float freq_hz, float amplitude, std::uint32_t rate);
SimSignal constant(float value);
// Plays `mono` (looping when `loop`, else silence after its end) on every channel.
SimSignal samples(std::vector<float> mono, bool loop);

struct SimMicSpec {
  std::string name;
  std::uint32_t rate = 48000;
  std::uint16_t channels = 1;
  SampleFormat format = SampleFormat::F32;
  std::string format_name = "f32";
  std::vector<ConfigRange> ranges;  // empty: one range at rate/channels
  SimSignal signal = silence();
  std::uint32_t buffer_frames = 480;  // frames per delivered buffer

  std::optional<std::string> name_error;
  std::optional<std::string> ranges_error;
  std::optional<std::string> config_error;
  std::optional<std::string> build_error;
  std::optional<std::string> play_error;
  // The stream fails with this text once it has delivered this many frames.
  std::optional<std::uint64_t> fail_after_frames;
  std::string fail_text = "The requested device is no longer available. For example, it has been unplugged.";
};

class SimAudioInput final : public AudioInput, public runtime::TimeSource {
 public:
  SimAudioInput();
  ~SimAudioInput() override;

  void add_device(SimMicSpec spec);
  void set_default(std::optional<std::string> name);
  // Removes the device; its open streams fail with the device's fail text.
  void unplug(const std::string& name);
  void fail_listing(std::optional<std::string> error);

  // Every open/play/pause/close, as "open NAME", "play NAME", ... in order.
  std::vector<std::string> events() const;
  std::size_t open_streams() const;

  // AudioInput
  AudioResult<std::vector<std::shared_ptr<InputDevice>>> input_devices() override;
  std::shared_ptr<InputDevice> default_input_device() override;
  AudioResult<std::unique_ptr<InputStream>> build_input_stream(InputDevice& device, const StreamConfig& config,
                                                               StreamCallbacks callbacks) override;

  // TimeSource: simulated time; sleeping advances it.
  runtime::SteadyTime now() const override;
  void sleep_for(std::chrono::milliseconds d) override { advance(d); }
  void advance(std::chrono::milliseconds d);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qv::platform::sim
