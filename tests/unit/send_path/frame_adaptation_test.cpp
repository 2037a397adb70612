// Frame-size adaptation: the window verdicts and frame rules as tables, the
// switch against a socketless connection on a virtual clock, and the probe
// task driven window by window.
#include "protocol/frame_adaptation.hpp"

#include <cmath>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <opus.h>

#include "protocol/send_path.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/log_capture.hpp"

namespace qv::protocol {
namespace {

using namespace std::chrono_literals;

TEST(FrameAdaptationRules, WindowVerdicts) {
  struct Case {
    std::optional<runtime::Duration> since_backpressure;
    std::optional<double> rtt;
    std::uint32_t missing;
    bool poor, good;
  };
  const Case cases[] = {
      {std::nullopt, 250.0, 0, false, true},   // 250 exactly is good
      {std::nullopt, 300.0, 0, false, false},  // neither
      {std::nullopt, 400.0, 0, true, false},   // 400 exactly is poor
      {3900ms, 100.0, 0, true, false},         // backpressure 3.9 s ago counts
      {4000ms, 100.0, 0, false, true},         // 4.0 s ago no longer
      {std::nullopt, std::nullopt, 1, false, false},  // one window without a PONG
      {std::nullopt, std::nullopt, 2, true, false},   // the second makes it poor
  };
  for (const auto& c : cases) {
    const auto v = judge_window({c.since_backpressure, c.rtt, c.missing});
    EXPECT_EQ(v.poor, c.poor) << (c.rtt ? *c.rtt : -1) << " missing=" << c.missing;
    EXPECT_EQ(v.good, c.good) << (c.rtt ? *c.rtt : -1) << " missing=" << c.missing;
  }
}

TEST(FrameAdaptationRules, RequestsAreNormalisedAndCapped) {
  const std::pair<std::uint16_t, std::uint16_t> normalised[] = {{45, 40}, {55, 60}, {41, 40}, {50, 40},
                                                                {51, 60}, {59, 60}, {20, 20}, {60, 60}, {80, 80}};
  for (auto [in, out] : normalised) EXPECT_EQ(normalise_frame_request(in), out) << in;
  const std::pair<std::uint16_t, std::uint16_t> caps[] = {{20, 40}, {30, 40}, {40, 40}, {45, 40}, {55, 60}, {60, 60}, {0, 40}};
  for (auto [max, cap] : caps) EXPECT_EQ(frame_cap(max), cap) << max;
}

TEST(FrameAdaptationRules, RecoveryNeedsThreeGoodWindowsInARow) {
  const WindowVerdict good{false, true}, neither{false, false}, poor{true, false};
  // At 60 ms: good, good, bad, good, good, good.
  std::uint64_t n = 0;
  ProbeStep s = probe_step(60, good, n);
  EXPECT_EQ(s.action, ProbeAction::Nothing);
  s = probe_step(60, good, s.good_windows);
  EXPECT_EQ(s.action, ProbeAction::Nothing);
  EXPECT_EQ(s.good_windows, 2u);
  s = probe_step(60, neither, s.good_windows);
  EXPECT_EQ(s.good_windows, 0u);
  for (int i = 0; i < 2; ++i) s = probe_step(60, good, s.good_windows);
  EXPECT_EQ(s.action, ProbeAction::Nothing);
  s = probe_step(60, good, s.good_windows);
  EXPECT_EQ(s.action, ProbeAction::Recover);
  EXPECT_EQ(s.good_windows, 3u);
  // At 40 ms a poor window lengthens and zeroes the count; a good one does nothing.
  EXPECT_EQ(probe_step(40, poor, 2).action, ProbeAction::Lengthen);
  EXPECT_EQ(probe_step(40, poor, 2).good_windows, 0u);
  EXPECT_EQ(probe_step(40, good, 1).action, ProbeAction::Nothing);
  EXPECT_EQ(probe_step(60, poor, 2).action, ProbeAction::Nothing);
}

class FrameSwitchTest : public ::testing::Test {
 protected:
  FrameSwitchTest() : client(default_client_config(), options()) {}

  ClientOptions options() {
    ClientOptions o;
    o.clock = &clock;
    return o;
  }
  void SetUp() override {
    conn = std::make_shared<Connection>();
    conn->connected = true;
    conn->server_ready = true;
    auto signal = std::make_shared<Signal>(io.get_executor());
    conn->text_out = std::make_shared<AsyncQueue<std::string>>(64, signal);
    conn->audio_out = std::make_shared<AsyncQueue<std::string>>(4096, signal);
    client.replace_connection(conn);
    client.set_connection_state(state::ConnectionState::Connected);
    client.set_session_id("sess-1");
  }
  void begin(std::uint16_t frame, std::uint16_t max_frame, bool adaptive = true) {
    ASSERT_TRUE(begin_audio_round(client, {.opus_transport = true,
                                           .adaptive = adaptive,
                                           .frame_ms = frame,
                                           .max_frame_ms = max_frame,
                                           .bitrate_bps = 24000})
                    .has_value());
  }
  bool switched(std::uint16_t ms) {
    auto r = switch_opus_frame_ms(client, ms, "test");
    return r && *r;
  }
  std::uint16_t frame() { return client.audio_send().frame_ms.load(); }
  // The round's probe, as the send path starts it, run to its first wait.
  void start_probe() {
    auto& a = client.audio_send();
    a.probe_running = true;
    boost::asio::co_spawn(io, run_opus_network_probe(client, a.probe_generation.load()), boost::asio::detached);
    io.poll();
  }
  // Decodes every queued audio frame; the number of samples they carry.
  std::size_t decoded_samples() {
    int err = 0;
    OpusDecoder* dec = opus_decoder_create(16000, 1, &err);
    EXPECT_EQ(err, OPUS_OK);
    std::vector<float> pcm(960);
    std::size_t decoded = 0;
    while (auto p = conn->audio_out->try_pop()) {
      const int n = opus_decode_float(dec, reinterpret_cast<const unsigned char*>(p->data()),
                                      static_cast<opus_int32>(p->size()), pcm.data(), 960, 0);
      EXPECT_GT(n, 0);
      decoded += static_cast<std::size_t>(std::max(n, 0));
    }
    opus_decoder_destroy(dec);
    return decoded;
  }

  test::LogCapture logs;
  runtime::VirtualClock clock;
  boost::asio::io_context io;
  WebSocketClient client;
  std::shared_ptr<Connection> conn;
};

TEST_F(FrameSwitchTest, SwitchesAreSpacedSixWholeSecondsApart) {
  begin(40, 60);
  ASSERT_TRUE(switched(60));
  EXPECT_EQ(frame(), 60);
  EXPECT_TRUE(logs.has(log::Level::Warn, "Opus frame switch: 40ms -> 60ms (test)"));
  EXPECT_FALSE(switched(60));  // already there
  clock.advance(4s);
  EXPECT_FALSE(switched(40));
  clock.advance(1900ms);
  EXPECT_FALSE(switched(40));
  clock.advance(100ms);
  EXPECT_TRUE(switched(40));
  EXPECT_EQ(frame(), 40);
  std::lock_guard lock(client.audio_send().encoder_mutex);
  EXPECT_EQ(client.audio_send().encoder->frame_ms(), 40);
}

TEST_F(FrameSwitchTest, TheCapNeverFallsBelowFortyMilliseconds) {
  begin(20, 20);
  ASSERT_TRUE(switched(60));
  EXPECT_EQ(frame(), 40);
}

// Decodes every queued packet and counts the samples: a switch must not drop
// the partial frame the old encoder held.
TEST_F(FrameSwitchTest, SwitchMidUtteranceLosesNoSamples) {
  begin(40, 60);
  std::vector<float> speech(16000);
  for (std::size_t i = 0; i < speech.size(); ++i) speech[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
  auto chunk = [&](std::size_t from, std::size_t n) {
    audio::AudioChunk c;
    c.samples.assign(speech.begin() + static_cast<long>(from), speech.begin() + static_cast<long>(from + n));
    c.sample_rate = 16000;
    return c;
  };
  ASSERT_EQ(send_audio_chunk(std::optional{client}, chunk(0, 1000)), SendOutcome::Sent);  // 640 sent, 360 held
  ASSERT_TRUE(switched(60));
  ASSERT_EQ(send_audio_chunk(std::optional{client}, chunk(1000, 15000)), SendOutcome::Sent);
  ASSERT_TRUE(finish_audio_round(client).has_value());
  // One 40 ms frame, then the remaining 15 360 samples in 60 ms frames (the
  // last one padded): exactly 16 whole frames of 960.
  EXPECT_EQ(decoded_samples(), 640u + 16u * 960u);
}

// Back from 60 to 40 ms with more than one new frame pending: the finish
// encodes the whole frames and pads only the rest.
TEST_F(FrameSwitchTest, FinishAfterASwitchToShorterFramesKeepsEverySample) {
  begin(40, 60);
  ASSERT_TRUE(switched(60));
  audio::AudioChunk c;
  c.samples.assign(900, 0.2f);  // below one 60 ms frame: all held
  c.sample_rate = 16000;
  ASSERT_EQ(send_audio_chunk(std::optional{client}, c), SendOutcome::Sent);
  clock.advance(6s);
  ASSERT_TRUE(switched(40));
  auto seq = finish_audio_round(client);
  ASSERT_TRUE(seq.has_value());
  EXPECT_EQ(*seq, 2u);
  EXPECT_EQ(decoded_samples(), 2u * 640u);
  EXPECT_TRUE(logs.contains("Opus flush: padded 380 samples"));
}

TEST_F(FrameSwitchTest, ProbeJudgesEachWindowAndEndsWithItsFlag) {
  begin(40, 60);
  auto& a = client.audio_send();
  start_probe();
  // The first PING goes out at once and is stamped.
  ASSERT_EQ(conn->text_out->size(), 1u);
  EXPECT_NE(conn->text_out->try_pop()->find(R"("type":"PING")"), std::string::npos);
  EXPECT_TRUE(client.last_ping_instant().has_value());

  clock.advance(2s);
  io.poll();
  EXPECT_EQ(frame(), 40);  // one window without a PONG: not poor yet
  clock.advance(2s);
  io.poll();
  EXPECT_EQ(frame(), 60);  // the second: poor
  EXPECT_TRUE(logs.contains("Opus probe window: frame=40ms, rtt_ewma=None, recent_backpressure=false, "
                            "missing_rtt_windows=2, poor=true, good=false"));

  // Good windows from now on; the recovery needs three and the spacing rule.
  client.set_round_trip_ms(120.0);
  for (int i = 0; i < 3; ++i) {
    clock.advance(2s);
    io.poll();
  }
  EXPECT_EQ(frame(), 40);
  EXPECT_EQ(a.good_windows.load(), 0u);

  a.probe_running = false;
  clock.advance(2s);
  io.poll();
  EXPECT_TRUE(logs.contains("Opus network probe stopped"));
}

// A round that ends without its finish (a discard, a busy service) and the
// next round's own probe must not keep the ended round's probe going.
TEST_F(FrameSwitchTest, ProbeOfAnEndedRoundStopsThoughTheNextRoundProbes) {
  begin(40, 60);
  auto& a = client.audio_send();
  start_probe();
  ASSERT_EQ(conn->text_out->size(), 1u);
  stop_audio_sending(client);
  begin(40, 60);
  a.probe_running = true;  // the next round's first packet starts its probe
  clock.advance(2s);
  io.poll();
  EXPECT_TRUE(logs.contains("Opus network probe stopped"));
}

}  // namespace
}  // namespace qv::protocol
