// WAV files as the audio of simulated microphones (PCM 16-bit or 32-bit
// float, any rate and channel count).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/audio_input.hpp"
#include "platform/sim/sim_audio.hpp"

namespace qv::platform::sim {

struct WavAudio {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::vector<float> samples;  // interleaved
};

// Fails with a readable reason for a missing, truncated or unsupported file.
AudioResult<WavAudio> load_wav(const std::filesystem::path& path);

// Plays the file once (silence after its end) or in a loop. A microphone
// with more channels than the file repeats the file's last channel.
SimSignal wav_signal(const WavAudio& wav, bool loop);

}  // namespace qv::platform::sim
