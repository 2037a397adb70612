#include "platform/sim/wav_source.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace qv::platform::sim {
namespace {
std::uint32_t u32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

AudioResult<WavAudio> load_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path.string());
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0)
    return std::unexpected(std::string("not a RIFF/WAVE file"));
  WavAudio wav;
  std::uint16_t format = 0, bits = 0;
  bool have_format = false;
  std::size_t pos = 12;
  while (pos + 8 <= data.size()) {
    const std::uint8_t* chunk = data.data() + pos;
    std::size_t size = u32(chunk + 4);
    const std::size_t body = pos + 8;
    // Streamed WAVs (espeak-ng writing to a pipe) leave the data size unset.
    if (body + size > data.size()) size = data.size() - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      format = u16(data.data() + body);
      wav.channels = u16(data.data() + body + 2);
      wav.rate = u32(data.data() + body + 4);
      bits = u16(data.data() + body + 14);
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format || wav.channels == 0) return std::unexpected(std::string("data before format"));
      const std::uint8_t* p = data.data() + body;
      if (format == 1 && bits == 16) {
        for (std::size_t i = 0; i + 2 <= size; i += 2)
          wav.samples.push_back(static_cast<float>(static_cast<std::int16_t>(u16(p + i))) / 32768.0f);
      } else if (format == 3 && bits == 32) {
        for (std::size_t i = 0; i + 4 <= size; i += 4) {
          float f;
          std::memcpy(&f, p + i, 4);
          wav.samples.push_back(f);
        }
      } else {
        return std::unexpected("unsupported WAV format " + std::to_string(format) + "/" + std::to_string(bits));
      }
      return wav;
    }
    pos = body + size + (size & 1);
  }
  return std::unexpected(std::string("no data chunk"));
}

SimSignal wav_signal(const WavAudio& wav, bool loop) {
  auto shared = std::make_shared<WavAudio>(wav);
  return [shared, loop](std::uint64_t frame, std::uint16_t channel) {
    const std::size_t frames = shared->channels ? shared->samples.size() / shared->channels : 0;
    if (frames == 0) return 0.0f;
    if (frame >= frames) {
      if (!loop) return 0.0f;
      frame %= frames;
    }
    const std::uint16_t c = std::min<std::uint16_t>(channel, shared->channels - 1);
    return shared->samples[frame * shared->channels + c];
  };
}

}  // namespace qv::platform::sim
