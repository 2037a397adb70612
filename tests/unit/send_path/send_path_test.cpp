// The send path against a connection without a socket: the queues are the
// connection's own, nothing drains them, so every push is visible.
#include "protocol/send_path.hpp"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace qv::protocol {
namespace {

audio::AudioChunk chunk_of(std::size_t samples, float value = 0.25f) {
  audio::AudioChunk c;
  c.samples.assign(samples, value);
  c.sample_rate = 16000;
  return c;
}

// The scheduler's state of a thread of this process: 'S' while it sleeps,
// which for the threads below means waiting on a lock.
char thread_state(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size() ? '?' : line[name_end + 2];
}

template <class Pred>
bool within_5s(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class SendPathTest : public ::testing::Test {
 protected:
  // A connected, authenticated client whose service has sent SERVER_READY.
  void SetUp() override { install(2048); }

  void install(std::size_t audio_capacity) {
    conn = std::make_shared<Connection>();
    conn->connected = true;
    conn->server_ready = true;
    auto signal = std::make_shared<Signal>(io.get_executor());
    conn->text_out = std::make_shared<AsyncQueue<std::string>>(64, signal);
    conn->audio_out = std::make_shared<AsyncQueue<std::string>>(audio_capacity, signal);
    client.replace_connection(conn);
    client.set_connection_state(state::ConnectionState::Connected);
    client.set_session_id("sess-1");
  }
  void begin(bool opus, bool adaptive = false) {
    ASSERT_TRUE(begin_audio_round(client, {.opus_transport = opus, .adaptive = adaptive}).has_value());
  }
  std::vector<std::string> drain_audio() {
    std::vector<std::string> out;
    while (auto f = conn->audio_out->try_pop()) out.push_back(std::move(*f));
    return out;
  }
  Result<SendOutcome> send(const audio::AudioChunk& c) { return send_audio_chunk(std::optional{client}, c); }
  // An adaptive configuration whose probe starts only count.
  void count_probes(int& probes) {
    auto config = client.config();
    config.opus_adaptive = true;
    client.set_config(config);
    client.audio_send().set_adaptation_hooks({.start_probe = [&probes](const WebSocketClient&) { ++probes; }});
  }

  test::LogCapture logs;
  boost::asio::io_context io;
  WebSocketClient client;
  std::shared_ptr<Connection> conn;
};

TEST_F(SendPathTest, OutcomeFollowsTheClientAndItsReadiness) {
  begin(true);
  EXPECT_EQ(send_audio_chunk(std::optional<WebSocketClient>{}, chunk_of(320)), SendOutcome::NoConnection);

  ClientSlot slot(std::optional{client});
  ClientSlotSendPath path(slot);
  audio::AudioSendPath& loop_side = path;
  EXPECT_EQ(loop_side.send_audio_chunk(chunk_of(320)), SendOutcome::Sent);

  stop_audio_sending(client);
  EXPECT_TRUE(logs.contains("Audio sending stopped"));
  EXPECT_EQ(send(chunk_of(320)), SendOutcome::WaitingForServer);
  conn->server_ready = true;  // a SERVER_READY that comes after the round's end
  EXPECT_EQ(send(chunk_of(320)), SendOutcome::WaitingForServer) << "audio outside a round";

  client.set_session_id(std::nullopt);  // authenticated no more
  EXPECT_EQ(send(chunk_of(320)), SendOutcome::NoConnection);

  WebSocketClient never_connected;
  EXPECT_EQ(send_audio_chunk(std::optional{never_connected}, chunk_of(320)), SendOutcome::NoConnection);
  // The waiting outcomes used nothing: only the first chunk became a packet.
  EXPECT_EQ(client.packet_counter(), 1u);
}

TEST_F(SendPathTest, OpusFramesAreQueuedOneByOneAndCounted) {
  begin(true);
  ASSERT_EQ(send(chunk_of(320)), SendOutcome::Sent);  // 20 ms: one packet
  EXPECT_EQ(client.packet_counter(), 1u);
  ASSERT_EQ(send(chunk_of(100)), SendOutcome::Sent);  // held in the encoder
  EXPECT_EQ(client.packet_counter(), 1u);
  ASSERT_EQ(send(chunk_of(860)), SendOutcome::Sent);  // 960 pending: three frames
  EXPECT_EQ(client.packet_counter(), 4u);
  EXPECT_EQ(drain_audio().size(), 4u);
}

TEST_F(SendPathTest, OpusWithoutEncoderIsAnError) {
  begin(false);
  client.audio_send().opus_transport = true;
  auto r = send(chunk_of(320));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), AppError(ProtocolError::connect("Opus encoder not initialized")).message());
}

TEST_F(SendPathTest, PcmIsHeldUntilTheBatchIsFull) {
  begin(false);
  ASSERT_EQ(send(chunk_of(9599)), SendOutcome::Sent);  // 19198 bytes
  EXPECT_EQ(conn->audio_out->size(), 0u);
  EXPECT_EQ(client.packet_counter(), 0u);
  ASSERT_EQ(send(chunk_of(1, -1.5f)), SendOutcome::Sent);  // 19200 bytes
  auto frames = drain_audio();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 19200u);
  EXPECT_EQ(static_cast<unsigned char>(frames[0][19198]), 0x01);  // -32767 at the end
  EXPECT_EQ(client.packet_counter(), 1u);
  EXPECT_EQ(send(audio::AudioChunk{}), SendOutcome::Sent);
  EXPECT_EQ(conn->audio_out->size(), 0u);
}

TEST_F(SendPathTest, PcmBatchThatIsNotAcceptedIsNotCounted) {
  install(1);
  begin(false);
  ASSERT_EQ(send(chunk_of(9600)), SendOutcome::Sent);
  auto full = send(chunk_of(9600));
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().message(), AppError(ProtocolError::websocket("no available capacity")).message());
  conn->audio_out->close();
  auto closed = send(chunk_of(9600));
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().message(), AppError(ProtocolError::websocket("channel closed")).message());
  EXPECT_EQ(client.packet_counter(), 1u);
}

TEST_F(SendPathTest, BackpressureSwitchesToLongerFramesOnTheEighthFullPacket) {
  install(1);
  begin(true, /*adaptive=*/true);
  std::vector<std::uint16_t> switches;
  client.audio_send().set_adaptation_hooks(
      {.switch_frame_ms = [&](const WebSocketClient&, std::uint16_t ms, std::string_view reason) {
        EXPECT_EQ(reason, "send backpressure");
        switches.push_back(ms);
      }});
  ASSERT_EQ(send(chunk_of(320)), SendOutcome::Sent);  // fills the queue
  auto& a = client.audio_send();
  for (int i = 1; i <= 7; ++i) {
    auto r = send(chunk_of(320));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), AppError(ProtocolError::websocket("audio channel is full")).message());
    EXPECT_EQ(a.consecutive_backpressure, static_cast<std::uint32_t>(i));
  }
  EXPECT_TRUE(switches.empty());
  a.good_windows = 3;
  ASSERT_FALSE(send(chunk_of(320)).has_value());
  EXPECT_EQ(switches, std::vector<std::uint16_t>{60});
  EXPECT_EQ(a.consecutive_backpressure, 0u);
  EXPECT_EQ(a.good_windows, 0u);
  EXPECT_TRUE(a.last_backpressure.has_value());

  // Five full, then one accepted: the run is over.
  for (int i = 0; i < 5; ++i) ASSERT_FALSE(send(chunk_of(320)).has_value());
  EXPECT_EQ(a.consecutive_backpressure, 5u);
  drain_audio();
  ASSERT_EQ(send(chunk_of(320)), SendOutcome::Sent);
  EXPECT_EQ(a.consecutive_backpressure, 0u);
  EXPECT_EQ(client.packet_counter(), 2u);
}

TEST_F(SendPathTest, BackpressureWithoutAdaptiveModeKeepsNoCount) {
  install(1);
  begin(true, /*adaptive=*/false);
  ASSERT_EQ(send(chunk_of(320)), SendOutcome::Sent);
  for (int i = 0; i < 10; ++i) ASSERT_FALSE(send(chunk_of(320)).has_value());
  EXPECT_EQ(client.audio_send().consecutive_backpressure, 0u);
}

TEST_F(SendPathTest, ProbeStartsOncePerRoundWhenAdaptive) {
  int probes = 0;
  count_probes(probes);
  begin(true, /*adaptive=*/true);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(send(chunk_of(320)), SendOutcome::Sent);
  EXPECT_EQ(probes, 1);
  ASSERT_TRUE(finish_audio_round(client).has_value());  // clears the probe flag
  begin(true, /*adaptive=*/false);
  conn->server_ready = true;
  ASSERT_EQ(send(chunk_of(320)), SendOutcome::Sent);
  EXPECT_EQ(probes, 1);
  EXPECT_TRUE(logs.contains("Opus network probe skipped: adaptive mode disabled"));
}

// A discarded or busy-ended round never reaches its finish: its end and the
// next round's start both end the probe.
TEST_F(SendPathTest, ProbeFlagFallsAtEveryRoundEndAndStart) {
  int probes = 0;
  count_probes(probes);
  begin(true, /*adaptive=*/true);
  ASSERT_EQ(send(chunk_of(320)), SendOutcome::Sent);
  ASSERT_TRUE(client.audio_send().probe_running);
  stop_audio_sending(client);
  EXPECT_FALSE(client.audio_send().probe_running) << "a session end left the probe running";

  client.audio_send().probe_running = true;
  begin(true, /*adaptive=*/true);
  EXPECT_FALSE(client.audio_send().probe_running) << "a round start kept an earlier round's probe";
  conn->server_ready = true;
  ASSERT_EQ(send(chunk_of(320)), SendOutcome::Sent);
  EXPECT_EQ(probes, 2) << "the new round has a probe of its own";
}

TEST_F(SendPathTest, FinishSendsTheShortPcmUtteranceBeforeTheCountIsRead) {
  begin(false);
  ASSERT_EQ(send(chunk_of(4800)), SendOutcome::Sent);  // 300 ms, below a batch
  EXPECT_EQ(client.packet_counter(), 0u);
  auto seq = finish_audio_round(client);
  ASSERT_TRUE(seq.has_value());
  EXPECT_EQ(*seq, 1u);
  auto frames = drain_audio();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 9600u);
  EXPECT_FALSE(client.server_ready());
  // Nothing left for a second finish.
  EXPECT_EQ(finish_audio_round(client), 1u);
  EXPECT_EQ(conn->audio_out->size(), 0u);
}

TEST_F(SendPathTest, FinishPadsTheLastOpusFrameAndDropsTheEncoder) {
  begin(true);
  ASSERT_EQ(send(chunk_of(420)), SendOutcome::Sent);  // one frame + 100 samples
  auto seq = finish_audio_round(client);
  ASSERT_TRUE(seq.has_value());
  EXPECT_EQ(*seq, 2u);
  EXPECT_EQ(drain_audio().size(), 2u);
  EXPECT_FALSE(client.audio_send().encoder.has_value());
  EXPECT_TRUE(logs.contains("Flushing Opus encoder (1 frames"));
}

TEST_F(SendPathTest, FinishOnAClosedQueueFailsAndCountsNothing) {
  begin(false);
  ASSERT_EQ(send(chunk_of(4800)), SendOutcome::Sent);
  conn->audio_out->close();
  auto seq = finish_audio_round(client);
  EXPECT_FALSE(seq.has_value());
  EXPECT_EQ(client.packet_counter(), 0u);
  std::lock_guard lock(client.audio_send().pcm_mutex);
  EXPECT_TRUE(client.audio_send().pcm_batch.empty());
}

TEST_F(SendPathTest, StopMicSyncOnlyAfterAudioWasSent) {
  begin(true);
  send_stop_mic_sync(client);
  EXPECT_EQ(conn->text_out->size(), 0u);
  EXPECT_EQ(send(chunk_of(640)), SendOutcome::WaitingForServer) << "the discarded round took audio";

  begin(true);
  conn->server_ready = true;
  ASSERT_EQ(send(chunk_of(640)), SendOutcome::Sent);
  send_stop_mic_sync(client);
  auto text = conn->text_out->try_pop();
  ASSERT_TRUE(text);
  auto j = nlohmann::json::parse(*text);
  EXPECT_EQ(j["type"], "STOP_MIC");
  EXPECT_EQ(j["session_id"], "sess-1");
  EXPECT_EQ(j["payload"]["last_packet_seq"], 2);
  EXPECT_TRUE(logs.contains("STOP_MIC sent synchronously (seq=2)"));

  conn->text_out->close();
  send_stop_mic_sync(client);
  EXPECT_TRUE(logs.contains("Failed to send STOP_MIC sync: channel closed"));
}

// The audio task is held just before its chunk enters the audio queue while
// a discard ends the round and reads the count for STOP_MIC: the count must
// include that chunk, or the chunk must stay out.
TEST_F(SendPathTest, DiscardCountsTheChunkTheAudioTaskIsQueueing) {
  struct Transport {
    bool opus;
    std::size_t samples;  // one frame (Opus) or one full batch (PCM)
  };
  for (const Transport t : {Transport{true, 320}, Transport{false, 9600}}) {
    SCOPED_TRACE(t.opus ? "opus" : "pcm");
    install(2048);
    client.packet_counter() = 0;
    // A queue of its own: holding its lock stops the audio task only.
    conn->audio_out = std::make_shared<AsyncQueue<std::string>>(2048, std::make_shared<Signal>(io.get_executor()));
    begin(t.opus);
    ASSERT_EQ(send(chunk_of(t.samples)), SendOutcome::Sent);
    ASSERT_EQ(client.packet_counter(), 1u);

    std::unique_lock held(conn->audio_out->signal()->mutex);
    std::atomic<pid_t> audio_tid{0}, discard_tid{0};
    std::atomic<bool> discarded{false};
    std::thread audio([&] {
      audio_tid = gettid();
      (void)send(chunk_of(t.samples));
    });
    ASSERT_TRUE(within_5s([&] { return audio_tid && thread_state(audio_tid) == 'S'; }));
    std::thread discard([&] {
      discard_tid = gettid();
      stop_audio_sending(client);
      send_stop_mic_sync(client);
      discarded = true;
    });
    // Either the discard is done, or it waits for the chunk.
    const bool settled = within_5s([&] { return discarded || (discard_tid && thread_state(discard_tid) == 'S'); });
    held.unlock();
    audio.join();
    discard.join();
    ASSERT_TRUE(settled);

    auto stop = conn->text_out->try_pop();
    ASSERT_TRUE(stop);
    EXPECT_EQ(nlohmann::json::parse(*stop)["payload"]["last_packet_seq"], drain_audio().size());
    EXPECT_EQ(client.packet_counter(), nlohmann::json::parse(*stop)["payload"]["last_packet_seq"].get<std::uint64_t>());
  }
}

TEST_F(SendPathTest, DeviceRememberResponseIsQueuedOrDroppedWithoutWaiting) {
  send_device_remember_response(client, true);
  auto text = conn->text_out->try_pop();
  ASSERT_TRUE(text);
  auto j = nlohmann::json::parse(*text);
  EXPECT_EQ(j["type"], "DEVICE_REMEMBER_RESPONSE");
  EXPECT_EQ(j["session_id"], "sess-1");
  EXPECT_EQ(j["payload"], (nlohmann::json{{"accepted", true}}));
  EXPECT_TRUE(logs.contains("DEVICE_REMEMBER_RESPONSE sent: accepted=true"));
  conn->text_out->close();
  send_device_remember_response(client, false);  // dropped, no error
  EXPECT_TRUE(logs.contains("DEVICE_REMEMBER_RESPONSE sent: accepted=false"));
}

}  // namespace
}  // namespace qv::protocol
