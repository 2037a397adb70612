// Audio input through PulseAudio (libpulse, one threaded main loop). Devices
// are the sources that are not monitors of an output; a device's name is the
// source's description. Streams always ask for 32-bit floats at the source's
// own rate and channels (the server converts), and are opened with DONT_MOVE
// so that a vanished source fails the stream instead of moving it silently.
//
// Without a reachable server the device list fails with the connection's
// text and there is no default device. Thread-safety: as AudioInput.
#pragma once

#include <memory>
#include <string>

#include "platform/audio_input.hpp"

namespace qv::platform::linux_backend {

class PulseAudioInput final : public AudioInput {
 public:
  // Connects lazily, on first use; `client_name` is what the server shows.
  explicit PulseAudioInput(std::string client_name = "Quillvox");
  ~PulseAudioInput() override;

  AudioResult<std::vector<std::shared_ptr<InputDevice>>> input_devices() override;
  std::shared_ptr<InputDevice> default_input_device() override;
  AudioResult<std::unique_ptr<InputStream>> build_input_stream(InputDevice& device, const StreamConfig& config,
                                                               StreamCallbacks callbacks) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qv::platform::linux_backend
