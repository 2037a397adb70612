// Audio rounds through the fake service: what it receives, in which order,
// and what the packet counter claims.
#include "protocol/pcm_batch.hpp"
#include "send_round_fixture.hpp"

namespace qv::protocol {
namespace {

TEST_F(SendPathRound, OpusPacketsArriveInOrderWithStopMicLastCountingThem) {
  test::FakeService fake;
  auto client = start_round(fake, /*opus=*/true);
  auto reference = audio::OpusEncoder::create({});
  ASSERT_TRUE(reference.has_value());
  std::vector<std::string> expected;
  for (int i = 0; i < 150; ++i) {  // 6 s of audio queued as fast as it comes
    auto chunk = tone_chunk(i, 600);
    ASSERT_EQ(send_audio_chunk(std::optional{client}, chunk), SendOutcome::Sent);
    auto packets = reference->encode(chunk.samples);
    ASSERT_TRUE(packets.has_value());
    for (const auto& p : *packets) expected.emplace_back(p.begin(), p.end());
  }
  auto last = reference->flush();
  ASSERT_TRUE(last.has_value());
  for (const auto& p : *last) expected.emplace_back(p.begin(), p.end());

  auto seq = stop_round(client);
  ASSERT_EQ(seq, expected.size());
  auto stop = fake.wait_for_text("STOP_MIC", 5s);
  ASSERT_TRUE(stop);
  EXPECT_EQ((*stop)["payload"]["last_packet_seq"], expected.size());
  bool audio_after = false;
  auto received = audio_before_stop(fake.frames(), audio_after);
  EXPECT_FALSE(audio_after);
  EXPECT_EQ(received, expected);
  EXPECT_EQ(client.packet_counter(), 0u);  // the next round counts afresh
  disconnect_now(client);
}

TEST_F(SendPathRound, ShortPcmUtteranceToALocalServiceIsSent) {
  test::FakeService fake;
  auto client = start_round(fake, /*opus=*/false);
  std::string expected;
  for (int i = 0; i < 5; ++i) {  // 200 ms: never a full batch
    auto chunk = tone_chunk(i);
    ASSERT_EQ(send_audio_chunk(std::optional{client}, chunk), SendOutcome::Sent);
    append_pcm_s16le(chunk.samples, expected);
  }
  EXPECT_EQ(client.packet_counter(), 0u);
  ASSERT_EQ(stop_round(client), 1u);
  auto stop = fake.wait_for_text("STOP_MIC", 5s);
  ASSERT_TRUE(stop);
  EXPECT_EQ((*stop)["payload"]["last_packet_seq"], 1);
  bool audio_after = false;
  EXPECT_EQ(audio_before_stop(fake.frames(), audio_after), std::vector<std::string>{expected});
  EXPECT_FALSE(audio_after);
  disconnect_now(client);
}

TEST_F(SendPathRound, CounterKeepsToWhatWasQueuedWhenTheConnectionDrops) {
  test::FakeService fake;
  auto client = start_round(fake, /*opus=*/false);
  for (int i = 0; i < 45; ++i)  // 1.8 s: three batches
    ASSERT_EQ(send_audio_chunk(std::optional{client}, tone_chunk(i)), SendOutcome::Sent);
  ASSERT_EQ(client.packet_counter(), 3u);
  ASSERT_TRUE(eventually([&] {
    int binary = 0;
    for (const auto& f : fake.frames()) binary += f.binary;
    return binary == 3;
  }));
  ASSERT_EQ(send_audio_chunk(std::optional{client}, tone_chunk(99)), SendOutcome::Sent);  // held in the batch

  fake.drop();
  ASSERT_TRUE(eventually([&] { return !client.connected(); }));
  // A dead connection takes no audio, and none of it is counted.
  for (int i = 0; i < 30; ++i) {
    auto r = send_audio_chunk(std::optional{client}, tone_chunk(i));
    if (r) {
      EXPECT_NE(*r, SendOutcome::Sent);
    }
  }
  EXPECT_FALSE(finish_audio_round(client).has_value());  // the held batch cannot go out
  EXPECT_EQ(client.packet_counter(), 3u);
  auto stopped = io.run(send_stop_mic(client), 5s);
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(stopped->has_value());
}

TEST_F(SendPathRound, FramesAreRefusedOnceTheWriterHasEnded) {
  test::FakeService fake;
  auto client = start_round(fake, /*opus=*/true);
  auto conn = client.connection();
  conn->connected = false;  // as a liveness monitor does; the reader still waits
  ASSERT_TRUE(send_now(client, {ClientMessageType::PING, client.get_active_session_id(), now_ms(), std::nullopt}));
  ASSERT_TRUE(eventually([&] { return logs.contains("WebSocket writer task ended"); }));
  // Nothing would send them: refused, not queued and counted.
  EXPECT_EQ(conn->audio_out->try_push("late"), runtime::PushStatus::Closed);
  auto r = io.run(send_message(client, new_stop_mic_message("sess-1", 1)), 5s);
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->has_value());
  EXPECT_EQ(r->error().message(), AppError(ProtocolError::websocket("channel closed")).message());
  EXPECT_EQ(client.connection_state(), state::ConnectionState::Disconnected);
  disconnect_now(client);
}

// A service that stops reading: the frame being written cannot go out, and
// after the send limit (shortened here; 10 s in the program) the writer ends
// and takes the connection down with it.
struct StalledWrite {
  const char* id;
  bool binary;
};
void PrintTo(const StalledWrite& c, std::ostream* os) { *os << c.id; }

class WriterLimit : public SendPathRound, public ::testing::WithParamInterface<StalledWrite> {};

TEST_P(WriterLimit, AFrameTheServiceNeverTakesEndsTheConnection) {
  const StalledWrite& c = GetParam();
  test::FakeServiceOptions fo;
  fo.receive_buffer = 4096;
  test::FakeService fake(fo);
  auto o = fast();
  o.socket_send_buffer = 4096;
  o.timings.write_timeout = 1s;
  auto client = make_client(fake.url(), o);
  ASSERT_TRUE(connect_now(client).has_value());
  auto conn = client.connection();
  ASSERT_TRUE(conn);

  fake.stall_reads(true);
  // Far more than both socket buffers hold. The service's read already
  // waiting takes the first frame whole; the next one sticks.
  const std::string big(256 * 1024, 'x');
  for (int i = 0; i < 3; ++i) {
    if (c.binary) ASSERT_EQ(conn->audio_out->try_push(big), runtime::PushStatus::Ok);
    else ASSERT_EQ(conn->text_out->try_push(R"({"type":"PING","pad":")" + big + R"("})"), runtime::PushStatus::Ok);
  }
  const std::string line =
      std::string("Timeout (1s) sending ") + (c.binary ? "binary" : "text") + " message — connection likely dead";
  EXPECT_TRUE(eventually([&] { return logs.has(log::Level::Error, line); }, 10s)) << line;
  // The reader, cut off by the same abort, may take the connection down
  // first: what follows is the writer's doing once it has ended.
  ASSERT_TRUE(eventually([&] { return logs.has(log::Level::Info, "WebSocket writer task ended"); }, 10s));
  EXPECT_FALSE(conn->connected);
  EXPECT_TRUE(logs.has(log::Level::Warn, "WebSocket writer task ending — marking connection as dead"));
  EXPECT_EQ(client.connection_state(), state::ConnectionState::Disconnected);
  EXPECT_FALSE(client.is_session_ready());
  EXPECT_EQ(conn->audio_out->try_push("late"), runtime::PushStatus::Closed);
  fake.stall_reads(false);
  disconnect_now(client);
}

INSTANTIATE_TEST_SUITE_P(Table, WriterLimit, ::testing::Values(StalledWrite{"Binary", true}, StalledWrite{"Text", false}),
                         [](const ::testing::TestParamInfo<StalledWrite>& i) { return std::string(i.param.id); });

}  // namespace
}  // namespace qv::protocol
