#include "audio/opus_encoder.hpp"

#include <cmath>
#include <numeric>

#include <gtest/gtest.h>
#include <opus.h>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_audio.hpp"

namespace qv::audio {
namespace {

constexpr const char* kTarget = "murmelin_lib::audio::opus_encoder";

OpusEncoder make(OpusConfig config = {}) {
  auto enc = OpusEncoder::create(config);
  if (!enc) throw std::runtime_error(enc.error().message());
  return std::move(*enc);
}

std::vector<float> sine(std::size_t n, double hz, double amp) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(amp * std::sin(2 * M_PI * hz * double(i) / 16000.0));
  return out;
}

double rms(std::span<const float> x) {
  if (x.empty()) return 0;
  double s = 0;
  for (float v : x) s += double(v) * v;
  return std::sqrt(s / double(x.size()));
}

TEST(OpusEncoder, AcceptsOnlyTwentyFortyOrSixtyMilliseconds) {
  struct Case {
    std::uint16_t frame_ms;
    std::size_t samples;  // 0: rejected
  };
  for (const Case c : {Case{20, 320}, {40, 640}, {60, 960}, {30, 0}, {0, 0}, {10, 0}, {120, 0}}) {
    SCOPED_TRACE(c.frame_ms);
    auto enc = OpusEncoder::create({.frame_ms = c.frame_ms});
    if (c.samples) {
      ASSERT_TRUE(enc.has_value()) << enc.error().message();
      EXPECT_EQ(enc->frame_samples(), c.samples);
      EXPECT_EQ(enc->frame_ms(), c.frame_ms);
    } else {
      ASSERT_FALSE(enc.has_value());
      EXPECT_EQ(enc.error(), AppError(AudioError::encoding(
                                 fmt::format("Unsupported Opus frame_ms: {} (expected 20/40/60)", c.frame_ms))));
    }
  }
}

TEST(OpusEncoder, RejectedSettingsCarryTheFailingCallAndLibopusText) {
  struct Case {
    OpusConfig config;
    const char* text;
  };
  const char* bitrate = "set_bitrate: opus_encoder_ctl(OPUS_SET_BITRATE_REQUEST): invalid argument";
  const Case cases[] = {
      {{.complexity = 11}, "set_complexity: opus_encoder_ctl(OPUS_SET_COMPLEXITY_REQUEST): invalid argument"},
      {{.bitrate = 0}, bitrate},
      // Beyond opus_int32 these would wrap into "maximum" (-1) and "auto" (-1000).
      {{.bitrate = 4294967295u}, bitrate},
      {{.bitrate = 4294966296u}, bitrate},
      {{.bitrate = 2147483648u}, bitrate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto enc = OpusEncoder::create(c.config);
    ASSERT_FALSE(enc.has_value());
    EXPECT_EQ(app_error_to_string(enc.error()), std::string("Audio error: Encoding error: ") + c.text);
  }
}

TEST(OpusEncoder, AppliesTheConfigurationAndLogsIt) {
  test::LogCapture logs;
  for (bool on : {false, true}) {
    auto enc = make({.bitrate = 24000, .frame_ms = 40, .complexity = 5, .inband_fec = on, .dtx = on});
    opus_int32 v = -1;
    auto* h = static_cast<::OpusEncoder*>(enc.native_handle());
    opus_encoder_ctl(h, OPUS_GET_BITRATE(&v));
    EXPECT_EQ(v, 24000);
    opus_encoder_ctl(h, OPUS_GET_VBR(&v));
    EXPECT_EQ(v, 1);
    opus_encoder_ctl(h, OPUS_GET_SIGNAL(&v));
    EXPECT_EQ(v, 3001);
    opus_encoder_ctl(h, OPUS_GET_COMPLEXITY(&v));
    EXPECT_EQ(v, 5);
    opus_encoder_ctl(h, OPUS_GET_INBAND_FEC(&v));
    EXPECT_EQ(v, on ? 1 : 0);
    opus_encoder_ctl(h, OPUS_GET_DTX(&v));
    EXPECT_EQ(v, on ? 1 : 0);
  }
  EXPECT_TRUE(logs.has(log::Level::Info,
                       "Opus encoder created: 16000Hz, 1ch, 24000bps VBR, frame=640samples (40ms), complexity=5, "
                       "fec=false, dtx=false"));
}

TEST(OpusEncoder, BuffersPartialFramesBetweenCalls) {
  auto enc = make();
  auto first = enc.encode(sine(300, 440, 0.3));
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->empty());
  EXPECT_EQ(enc.buffered_samples(), 300u);
  EXPECT_EQ(enc.frames(), 0u);

  // 300 + 400 = 700 samples: two whole frames, 60 left over.
  auto second = enc.encode(sine(400, 440, 0.3));
  ASSERT_TRUE(second.has_value());
  ASSERT_EQ(second->size(), 2u);
  EXPECT_EQ(enc.buffered_samples(), 60u);
  EXPECT_EQ(enc.frames(), 2u);
  EXPECT_EQ(enc.total_bytes(), (*second)[0].size() + (*second)[1].size());

  auto third = enc.encode(sine(260, 440, 0.3));  // exactly one more frame
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->size(), 1u);
  EXPECT_EQ(enc.buffered_samples(), 0u);

  auto many = enc.encode(sine(320 * 5 + 17, 440, 0.3));
  ASSERT_TRUE(many.has_value());
  EXPECT_EQ(many->size(), 5u);
  EXPECT_EQ(enc.buffered_samples(), 17u);
  EXPECT_EQ(enc.frames(), 8u);
}

TEST(OpusEncoder, FlushPadsThePartialFrameOnce) {
  test::LogCapture logs;
  auto enc = make();
  ASSERT_TRUE(enc.encode(sine(100, 440, 0.3)).has_value());
  auto packet = enc.flush();
  ASSERT_TRUE(packet.has_value());
  ASSERT_EQ(packet->size(), 1u);
  EXPECT_EQ(enc.buffered_samples(), 0u);
  EXPECT_EQ(enc.frames(), 1u);
  EXPECT_EQ(enc.total_bytes(), packet->front().size());
  EXPECT_TRUE(logs.has(log::Level::Info, fmt::format("Opus flush: padded 220 samples → {} bytes (1 total frames, 0.0KB total)",
                                                     packet->front().size())));

  auto again = enc.flush();
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(enc.frames(), 1u);
  EXPECT_TRUE(logs.has(log::Level::Info, "Opus flush: nothing to flush (1 frames, 0.0KB total)"));
}

TEST(OpusEncoder, LogsTheFirstPacketAndEvery250th) {
  test::LogCapture logs;
  auto enc = make();
  std::vector<OpusPacket> packets;
  for (int i = 0; i < 500; ++i) {
    auto r = enc.encode(sine(320, 300 + i, 0.2));
    ASSERT_TRUE(r.has_value());
    packets.insert(packets.end(), r->begin(), r->end());
  }
  std::vector<std::string> progress;
  for (const auto& r : logs.records()) {
    if (r.target == kTarget && r.message.starts_with("Opus: ")) progress.push_back(r.message);
  }
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[0], fmt::format("Opus: first frame encoded → {} bytes", packets[0].size()));
  const auto bytes250 = std::accumulate(packets.begin(), packets.begin() + 250, std::uint64_t{0},
                                        [](std::uint64_t s, const OpusPacket& p) { return s + p.size(); });
  EXPECT_EQ(progress[1], fmt::format("Opus: 250 frames (20ms), {:.1f}KB total, avg {} bytes/frame", bytes250 / 1024.0,
                                     format_average_bytes(double(bytes250) / 250.0)));
  EXPECT_TRUE(progress[2].starts_with("Opus: 500 frames (20ms), "));
}

TEST(OpusEncoder, AverageIsWrittenInItsShortestForm) {
  EXPECT_EQ(format_average_bytes(46.0), "46");
  EXPECT_EQ(format_average_bytes(46.5), "46.5");
  EXPECT_EQ(format_average_bytes(45.804), "45.804");
}

// Encodes `input` in uneven slices, flushes, and decodes every packet.
std::vector<float> round_trip(const std::vector<float>& input, OpusConfig config, std::size_t* packet_count,
                              std::size_t* max_packet) {
  auto enc = make(config);
  std::vector<OpusPacket> packets;
  std::size_t pos = 0, step = 0;
  const std::size_t slices[] = {640, 17, 1000, 333, 2048};
  while (pos < input.size()) {
    const std::size_t n = std::min(slices[step++ % 5], input.size() - pos);
    auto r = enc.encode(std::span<const float>(input).subspan(pos, n));
    if (!r) throw std::runtime_error(r.error().message());
    packets.insert(packets.end(), r->begin(), r->end());
    pos += n;
  }
  auto last = enc.flush();
  if (!last) throw std::runtime_error(last.error().message());
  packets.insert(packets.end(), last->begin(), last->end());
  EXPECT_EQ(enc.frames(), packets.size());

  int err = 0;
  OpusDecoder* dec = opus_decoder_create(16000, 1, &err);
  EXPECT_EQ(err, OPUS_OK);
  std::vector<float> out;
  std::vector<float> frame(enc.frame_samples());
  *max_packet = 0;
  for (const auto& p : packets) {
    *max_packet = std::max(*max_packet, p.size());
    const int n = opus_decode_float(dec, p.data(), static_cast<opus_int32>(p.size()), frame.data(),
                                    static_cast<int>(frame.size()), 0);
    EXPECT_EQ(n, static_cast<int>(enc.frame_samples()));
    if (n > 0) out.insert(out.end(), frame.begin(), frame.begin() + n);
  }
  opus_decoder_destroy(dec);
  *packet_count = packets.size();
  return out;
}

TEST(OpusEncoder, PacketsDecodeBackToAudioOfTheRightLength) {
  if (!test::audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox not installed";
  test::TempDir dir;
  struct Case {
    const char* name;
    std::vector<float> audio;
  };
  const Case inputs[] = {
      {"speech", test::speech_16k(dir.path(), "The quick brown fox jumps over the lazy dog.")},
      {"tone", test::tone_16k(dir.path(), 1.3, 440, 0.5)},
  };
  for (const auto& in : inputs) {
    for (std::uint16_t ms : {20, 40, 60}) {
      SCOPED_TRACE(fmt::format("{} at {} ms", in.name, ms));
      std::size_t count = 0, max_packet = 0;
      const auto decoded = round_trip(in.audio, {.bitrate = 24000, .frame_ms = ms}, &count, &max_packet);
      const std::size_t frame = std::size_t{ms} * 16;
      EXPECT_EQ(count, (in.audio.size() + frame - 1) / frame);
      EXPECT_EQ(decoded.size(), count * frame);
      EXPECT_GE(decoded.size(), in.audio.size());
      EXPECT_LT(decoded.size(), in.audio.size() + frame);
      // A perceptual codec keeps the level, not the waveform.
      const double ratio = rms(decoded) / rms(in.audio);
      EXPECT_GT(ratio, 0.7);
      EXPECT_LT(ratio, 1.3);
      EXPECT_LE(max_packet, OpusEncoder::kMaxPacketBytes);
    }
  }
}

TEST(OpusEncoder, HighestBitrateStillFitsThePacketLimit) {
  std::size_t count = 0, max_packet = 0;
  std::vector<float> noise(16000);
  std::uint32_t seed = 1;
  for (auto& v : noise) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(int32_t(seed) / 2147483648.0 * 0.9);
  }
  round_trip(noise, {.bitrate = 512000, .frame_ms = 60}, &count, &max_packet);
  EXPECT_GT(max_packet, 0u);
  EXPECT_LE(max_packet, OpusEncoder::kMaxPacketBytes);
}

}  // namespace
}  // namespace qv::audio
