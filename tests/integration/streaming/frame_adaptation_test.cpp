// Frame-size adaptation over a real connection to the fake service, in
// virtual time: the service answers the probe's PINGs after delays scripted on
// the client's own clock, or stops reading so that the client's audio backs up.
#include <cmath>

#include <opus.h>

#include "protocol/frame_adaptation.hpp"
#include "protocol/send_path.hpp"
#include "runtime/virtual_clock.hpp"
#include "streaming_fixture.hpp"

namespace qv::protocol {
namespace {

class FrameAdaptationTest : public StreamingTest {
 protected:
  ClientOptions virtual_time() {
    ClientOptions o = on_virtual_clock();
    o.timings.probe_window = 2s;
    o.router = router;
    return o;
  }

  // An adaptive Opus client, connected while virtual time moves on through
  // its wait for AUTH_SUCCESS, with a round begun at 40 ms (at most 60).
  WebSocketClient start_round(const std::string& url, ClientOptions options) {
    ClientConfig config = default_client_config();
    config.url = url;
    config.access_token = "tok";
    config.force_opus_transport = true;
    config.opus_adaptive = true;
    WebSocketClient client(config, options);
    client.audio_send().set_adaptation_hooks(frame_adaptation_hooks(io.executor()));
    EXPECT_TRUE(connect_in_virtual_time(client).has_value());
    EXPECT_TRUE(begin_audio_round(client, {.opus_transport = true,
                                           .adaptive = true,
                                           .frame_ms = 40,
                                           .max_frame_ms = 60,
                                           .bitrate_bps = 24000})
                    .has_value());
    ClientPayload start;
    start.round_id = "r1";
    start.format = "opus";
    client.set_expected_round_id("r1");
    EXPECT_TRUE(send_now(client, {ClientMessageType::START_MIC, client.get_active_session_id(), now_ms(), start}));
    EXPECT_TRUE(eventually([&] { return client.server_ready(); }));
    return client;
  }

  // 100 ms of a tone; the first chunk of the round starts the probe.
  static audio::AudioChunk tone(int index) {
    audio::AudioChunk c;
    c.sample_rate = 16000;
    for (int i = 0; i < 1600; ++i) c.samples.push_back(0.3f * std::sin(0.05f * static_cast<float>(index * 1600 + i)));
    return c;
  }

  // One probe window whose PING the service answers `rtt` later: the PONG
  // arrives before the rest of the window passes and the probe judges it.
  void window(test::FakeService& fake, const WebSocketClient& client, std::chrono::milliseconds rtt) {
    const int judged = logs.count_containing("Opus probe window:");
    ASSERT_TRUE(fake.wait_for_text("PING", 3s)) << "window " << judged + 1;
    // The probe's sleep and the PONG's timer, scheduled just after the PING was recorded.
    ASSERT_TRUE(vclock.wait_for_pending(2, 3000ms)) << "window " << judged + 1;
    vclock.advance(rtt);
    ASSERT_TRUE(eventually([&] { return !client.last_ping_instant(); })) << "no PONG in window " << judged + 1;
    settle();  // the reader is done with it
    vclock.advance(probe_window - rtt);
    ASSERT_TRUE(eventually([&] { return logs.count_containing("Opus probe window:") > judged; }));
    settle();  // and the probe has acted on its verdict
  }
  // Returns once the io thread has finished what it was running.
  void settle() { ASSERT_TRUE(io.run([]() -> boost::asio::awaitable<void> { co_return; }())); }

  static std::uint16_t frame(const WebSocketClient& client) { return client.audio_send().frame_ms.load(); }
  // Once every frame the client queued has arrived: the last one.
  static std::optional<std::string> last_packet(const test::FakeService& fake, const WebSocketClient& client) {
    std::uint64_t n = 0;
    std::optional<std::string> last;
    for (const auto& f : fake.frames())
      if (f.binary) ++n, last = f.data;
    if (n != client.packet_counter().load()) return std::nullopt;
    return last;
  }

  static constexpr std::chrono::milliseconds probe_window{2000};
};

TEST_F(FrameAdaptationTest, SlowPongsLengthenTheFrameAndQuickOnesBringItBack) {
  // 450 ms once, 50 ms after: the estimate falls 450, 370, 306, 255, 214, 181, 155.
  const std::vector<std::chrono::milliseconds> rtts = {450ms, 50ms, 50ms, 50ms, 50ms, 50ms, 50ms};
  test::FakeServiceOptions fo;
  fo.clock = &vclock;
  fo.pong_delay = [&](int ping) -> std::optional<std::chrono::milliseconds> {
    return rtts[std::min<std::size_t>(static_cast<std::size_t>(ping - 1), rtts.size() - 1)];
  };
  test::FakeService fake(fo);
  auto client = start_round(fake.url(), virtual_time());
  ASSERT_EQ(send_audio_chunk(std::optional{client}, tone(0)), SendOutcome::Sent);

  window(fake, client, rtts[0]);
  EXPECT_EQ(frame(client), 60);
  EXPECT_TRUE(logs.has(log::Level::Warn, "Opus frame switch: 40ms -> 60ms (network probe poor)"));
  // The service now gets 60 ms packets.
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(send_audio_chunk(std::optional{client}, tone(i)), SendOutcome::Sent);
  std::optional<std::string> packet;
  ASSERT_TRUE(eventually([&] { return (packet = last_packet(fake, client)).has_value(); }));
  EXPECT_EQ(opus_packet_get_nb_samples(reinterpret_cast<const unsigned char*>(packet->data()),
                                       static_cast<opus_int32>(packet->size()), 16000),
            960);

  for (std::size_t w = 1; w < 6; ++w) window(fake, client, rtts[w]);
  EXPECT_TRUE(logs.contains("Opus probe window: frame=60ms, rtt_ewma=Some(255), recent_backpressure=false, "
                            "missing_rtt_windows=0, poor=false, good=false"));
  EXPECT_EQ(frame(client), 60) << "two good windows are not enough";
  window(fake, client, rtts[6]);
  EXPECT_EQ(frame(client), 40);
  EXPECT_TRUE(logs.has(log::Level::Warn, "Opus frame switch: 60ms -> 40ms (network probe recovered)"));
  disconnect_now(client);
}

TEST_F(FrameAdaptationTest, AServiceThatStopsReadingBacksTheAudioUpAndNothingAcceptedIsLost) {
  test::FakeServiceOptions fo;
  fo.receive_buffer = 4096;
  test::FakeService fake(fo);
  auto o = virtual_time();
  o.socket_send_buffer = 4096;
  o.timings.audio_queue_capacity = 16;
  o.timings.write_timeout = 60s;
  auto client = start_round(fake.url(), o);
  auto conn = client.connection();
  ASSERT_TRUE(conn);

  fake.stall_reads(true);
  // Paced like a microphone: while the link takes the audio, the queue is
  // empty again before the next chunk.
  for (int i = 0; i < 3000 && frame(client) == 40; ++i) {
    (void)send_audio_chunk(std::optional{client}, tone(i));
    eventually([&] { return conn->audio_out->size() == 0; }, 20ms);
  }
  ASSERT_EQ(frame(client), 60) << "the audio never backed up";
  EXPECT_TRUE(logs.has(log::Level::Warn, "Opus frame switch: 40ms -> 60ms (send backpressure)"));
  // The probe's first window counts the backpressure.
  vclock.advance(probe_window);
  EXPECT_TRUE(eventually([&] {
    for (const auto& r : logs.records())
      if (r.message.starts_with("Opus probe window: frame=60ms,") &&
          r.message.find("recent_backpressure=true") != std::string::npos && r.message.ends_with("poor=true, good=false"))
        return true;
    return false;
  }));

  fake.stall_reads(false);
  EXPECT_TRUE(eventually([&] { return last_packet(fake, client).has_value(); }, 10s))
      << "frames the queue accepted did not all arrive";
  EXPECT_TRUE(client.connected());
  disconnect_now(client);
}

}  // namespace
}  // namespace qv::protocol
