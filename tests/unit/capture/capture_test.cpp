#include <gtest/gtest.h>

#include "audio/capture.hpp"
#include "platform/sim/sim_audio.hpp"
#include "support/log_capture.hpp"

namespace qv::audio {
namespace {

using namespace std::chrono_literals;
using platform::SampleFormat;
using platform::sim::SimAudioInput;
using platform::sim::SimMicSpec;

SimMicSpec mic(std::string name, std::uint32_t rate = 48000, std::uint16_t channels = 1) {
  SimMicSpec s;
  s.name = std::move(name);
  s.rate = rate;
  s.channels = channels;
  s.signal = platform::sim::sine(440, 0.5f, rate);
  return s;
}

std::vector<AudioChunk> drain(ChunkReceiver& r) {
  std::vector<AudioChunk> out;
  AudioChunk c;
  while (r.try_recv(c) == RecvStatus::Chunk) out.push_back(c);
  return out;
}

TEST(SampleConversion, SixteenBitFormats) {
  EXPECT_EQ(u16_to_f32(32768), 0.0f);
  EXPECT_EQ(u16_to_f32(0), -1.0f);
  EXPECT_EQ(u16_to_f32(65535), 32767.0f / 32768.0f);
  EXPECT_EQ(i16_to_f32(-32768), -1.0f);
  EXPECT_EQ(i16_to_f32(16384), 0.5f);
}

TEST(AudioCapture, ChunkGeometryPerDeviceFormat) {
  struct Case { std::uint32_t rate; std::uint16_t channels; SampleFormat format; std::uint32_t buffer; std::size_t samples; };
  const Case cases[] = {
      {48000, 1, SampleFormat::F32, 480, 1920},
      {44100, 2, SampleFormat::I16, 441, 3528},
      {16000, 1, SampleFormat::U16, 333, 640},  // buffers that do not divide the chunk
      {48000, 2, SampleFormat::F32, 1024, 3840},
  };
  for (const auto& c : cases) {
    SimAudioInput sim;
    auto spec = mic("M", c.rate, c.channels);
    spec.format = c.format;
    spec.buffer_frames = c.buffer;
    sim.add_device(spec);
    sim.set_default("M");
    AudioCapture cap(sim, sim, {});
    auto r = cap.start();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(cap.sample_rate(), c.rate);
    sim.advance(400ms);
    auto chunks = drain(*r);
    ASSERT_GE(chunks.size(), 8u) << c.rate;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].samples.size(), c.samples);
      EXPECT_EQ(chunks[i].sample_rate, c.rate);
      EXPECT_EQ(chunks[i].channels, c.channels);
      EXPECT_NEAR(chunks[i].rms, 0.5f / std::sqrt(2.0f), 0.01f);
      EXPECT_TRUE(chunks[i].above_threshold);
    }
    // 40 ms per chunk on the simulated clock, give or take one buffer.
    EXPECT_NEAR(double(chunks[1].timestamp_ms - chunks[0].timestamp_ms), 40.0, 25.0);
    EXPECT_NEAR(double(chunks.back().timestamp_ms), 400.0, 40.0 + 1000.0 * c.buffer / c.rate);
  }
}

TEST(AudioCapture, ThresholdIsStrictAndFullQueueDrops) {
  SimAudioInput sim;
  auto spec = mic("M", 16000);
  spec.signal = platform::sim::constant(0.01f);
  sim.add_device(spec);
  sim.set_default("M");
  AudioCapture cap(sim, sim, {});
  auto r = cap.start();
  ASSERT_TRUE(r);
  sim.advance(4000ms);  // 100 chunks' worth, nobody reading
  auto chunks = drain(*r);
  EXPECT_EQ(chunks.size(), kChunkQueueCapacity);
  EXPECT_FALSE(chunks.front().above_threshold);  // rms 0.01 is not above 0.01
}

TEST(AudioCapture, DeviceChoiceAndStartErrors) {
  test::LogCapture logs;
  SimAudioInput sim;
  sim.add_device(mic("A"));
  auto other = mic("Weird");
  other.format = SampleFormat::Other;
  other.format_name = "i24";
  sim.add_device(other);
  auto no_config = mic("NoConfig");
  no_config.config_error = "The requested stream type is not supported by the device.";
  sim.add_device(no_config);
  auto no_play = mic("NoPlay");
  no_play.play_error = "busy";
  sim.add_device(no_play);

  struct Case { std::optional<std::string> name; std::string error; };
  const Case cases[] = {
      {std::nullopt, "No audio input device found"},  // no default device
      {"Unplugged", "No audio input device found"},
      {"Weird", "Failed to build audio stream: Unsupported sample format: i24"},
      {"NoConfig", "Failed to build audio stream: The requested stream type is not supported by the device."},
      {"NoPlay", "Failed to open audio stream: busy"},
  };
  for (const auto& c : cases) {
    AudioCapture cap(sim, sim, {});
    if (c.name) cap.set_device_name(*c.name);
    auto r = cap.start();
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().as<AudioError>()->message(), c.error);
    EXPECT_FALSE(cap.is_recording());
  }
  EXPECT_EQ(sim.open_streams(), 0u);

  AudioCapture cap(sim, sim, {});
  cap.set_device_name("A");
  auto r = cap.start();
  ASSERT_TRUE(r);
  EXPECT_EQ(cap.device_name(), "A");
  EXPECT_TRUE(logs.has(log::Level::Info, "Using specified device: A"));
  EXPECT_TRUE(logs.has(log::Level::Info, "Capture chunking: 40ms (1920 samples/channel @ 48000Hz, channels=1)"));
  auto again = cap.start();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->same_queue(*r));
  EXPECT_EQ(sim.open_streams(), 1u);
}

TEST(AudioCapture, StreamErrorIsStoredOnceAndStopsChunks) {
  test::LogCapture logs;
  SimAudioInput sim;
  auto spec = mic("M");
  spec.fail_after_frames = 48000 / 10;  // 100 ms, then unplugged
  sim.add_device(spec);
  sim.set_default("M");
  AudioCapture cap(sim, sim, {});
  auto r = cap.start();
  ASSERT_TRUE(r);
  sim.advance(300ms);
  EXPECT_FALSE(cap.is_recording());
  EXPECT_EQ(drain(*r).size(), 2u);  // 100 ms gives two whole chunks
  const std::string text = "The requested device is no longer available. For example, it has been unplugged.";
  EXPECT_EQ(logs.count("Audio stream error: " + text), 1);
  EXPECT_EQ(cap.take_stream_error(), text);
  EXPECT_EQ(cap.take_stream_error(), std::nullopt);
  cap.stop();
  AudioChunk c;
  EXPECT_EQ(r->try_recv(c), RecvStatus::Disconnected);
  EXPECT_EQ(sim.events(), (std::vector<std::string>{"open M", "play M", "pause M", "close M"}));
}

TEST(AudioCapture, ErrorAfterStopIsOnlyDebugAndStopClearsTheSlot) {
  test::LogCapture logs;
  SimAudioInput sim;
  sim.add_device(mic("M"));
  sim.set_default("M");
  AudioCapture cap(sim, sim, {});
  ASSERT_TRUE(cap.start());
  sim.unplug("M");
  ASSERT_TRUE(cap.take_stream_error().has_value());
  // A second error of the same (already failed) stream changes nothing.
  cap.stop();
  EXPECT_EQ(cap.take_stream_error(), std::nullopt);
  EXPECT_TRUE(logs.has(log::Level::Info, "Audio capture stopped (mic released)"));
}

}  // namespace
}  // namespace qv::audio
