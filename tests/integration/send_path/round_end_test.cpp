// Where a round's audio ends, as the service sees it: nothing after the
// service withdrew the token, nothing after STOP_MIC, and STOP_MIC counting
// exactly the frames that came before it.
#include <thread>

#include "send_round_fixture.hpp"

namespace qv::protocol {
namespace {

json token_withdrawn(const test::FakeService& fake) {
  return {{"type", "ERROR"}, {"session_id", fake.current_session()}, {"payload", {{"code", 401}, {"message", "revoked"}}}};
}

Result<SendOutcome> send_chunk(const WebSocketClient& client, int index, std::size_t samples = 640) {
  return send_audio_chunk(std::optional{client}, tone_chunk(index, samples));
}

struct Withdrawal {
  const char* id;
  bool opus;
  bool before_ready;  // the 401 comes before the service answered START_MIC
};
void PrintTo(const Withdrawal& c, std::ostream* os) { *os << c.id; }

class WithdrawnToken : public SendPathRound, public ::testing::WithParamInterface<Withdrawal> {};

TEST_P(WithdrawnToken, NoAudioLeavesOnceTheServiceWithdrewTheToken) {
  const Withdrawal& c = GetParam();
  test::FakeServiceOptions fo;
  fo.ready_on_start_mic = !c.before_ready;
  test::FakeService fake(fo);
  auto client = make_client(fake.url(), fast());
  ASSERT_TRUE(connect_now(client).has_value());
  begin_round(client, c.opus, "r1");
  ASSERT_TRUE(fake.wait_for_text("START_MIC", 5s));
  if (!c.before_ready) {
    ASSERT_TRUE(eventually([&] { return client.server_ready(); }));
    for (int i = 0; i < 30; ++i) ASSERT_EQ(send_chunk(client, i), SendOutcome::Sent);  // 1.2 s
  }
  fake.send_json(token_withdrawn(fake));
  // A service may still answer START_MIC after it withdrew the token.
  if (c.before_ready) fake.send_json({{"type", "SERVER_READY"}, {"session_id", fake.current_session()}});
  ASSERT_TRUE(test::ping_barrier(fake));
  ASSERT_EQ(client.connection_state(), state::ConnectionState::Failed);
  EXPECT_FALSE(client.server_ready());
  EXPECT_TRUE(client.connection_gone());
  const int before = fake.binary_frames();

  int sent = 0;
  for (int i = 0; i < 45; ++i) {  // 1.8 s: three PCM batches
    auto r = send_chunk(client, i);
    sent += r && *r == SendOutcome::Sent;
  }
  EXPECT_EQ(sent, 0);
  (void)finish_audio_round(client);  // the round's last frame stays too
  ASSERT_TRUE(test::ping_barrier(fake));
  EXPECT_EQ(fake.binary_frames(), before);
  disconnect_now(client);
}

INSTANTIATE_TEST_SUITE_P(Table, WithdrawnToken,
                         ::testing::Values(Withdrawal{"OpusMidRound", true, false}, Withdrawal{"PcmMidRound", false, false},
                                           Withdrawal{"OpusBeforeReady", true, true},
                                           Withdrawal{"PcmBeforeReady", false, true}),
                         [](const ::testing::TestParamInfo<Withdrawal>& i) { return std::string(i.param.id); });

// After STOP_MIC the round takes no audio, whatever the service answers then:
// a 401, or a SERVER_READY that comes late.
TEST_F(SendPathRound, NothingFollowsStopMicWhateverTheServiceAnswers) {
  test::FakeService fake;
  auto client = start_round(fake, /*opus=*/false);  // no encoder to miss: only the gate holds it back
  for (int i = 0; i < 20; ++i) ASSERT_EQ(send_chunk(client, i), SendOutcome::Sent);
  ASSERT_TRUE(stop_round(client));
  fake.send_json({{"type", "SERVER_READY"}, {"session_id", fake.current_session()}});
  ASSERT_TRUE(test::ping_barrier(fake));
  int sent = 0;
  for (int i = 0; i < 20; ++i) sent += send_chunk(client, i) == SendOutcome::Sent;
  fake.send_json(token_withdrawn(fake));
  fake.send_json({{"type", "SERVER_READY"}, {"session_id", fake.current_session()}});
  ASSERT_TRUE(test::ping_barrier(fake));
  for (int i = 0; i < 20; ++i) sent += send_chunk(client, i) == SendOutcome::Sent;
  EXPECT_EQ(sent, 0);
  ASSERT_TRUE(test::ping_barrier(fake));
  const auto rounds = test::received_rounds(fake.frames());
  ASSERT_EQ(rounds.size(), 1u);
  EXPECT_EQ(rounds[0].stop_seq, std::optional<int>(rounds[0].audio_before_stop));
  EXPECT_EQ(rounds[0].audio_after_stop, 0);
  disconnect_now(client);
}

// A link that backed the audio up: what is still queued when the token goes
// is dropped, not sent on a connection the service no longer accepts.
TEST_F(SendPathRound, AudioStillQueuedWhenTheTokenIsWithdrawnNeverLeaves) {
  test::FakeServiceOptions fo;
  fo.receive_buffer = 4096;
  test::FakeService fake(fo);
  auto o = fast();
  o.socket_send_buffer = 4096;
  o.timings.write_timeout = 30s;
  auto client = make_client(fake.url(), o);
  ASSERT_TRUE(connect_now(client).has_value());
  begin_round(client, /*opus=*/true, "r1");
  ASSERT_TRUE(eventually([&] { return client.server_ready(); }));
  auto conn = client.connection();

  fake.stall_reads(true);
  for (int i = 0; i < 3000 && conn->audio_out->size() < 100; ++i) (void)send_chunk(client, i, 320);
  ASSERT_GE(conn->audio_out->size(), 100u) << "the audio never backed up";
  fake.send_json(token_withdrawn(fake));
  ASSERT_TRUE(eventually([&] { return client.connection_state() == state::ConnectionState::Failed; }));
  const std::size_t queued = conn->audio_out->size();  // at most what was queued at the 401
  const std::uint64_t counted = client.packet_counter();

  fake.stall_reads(false);
  ASSERT_TRUE(eventually([&] { return conn->audio_out->size() == 0; }, 10s));
  ASSERT_TRUE(test::ping_barrier(fake));
  EXPECT_LE(static_cast<std::uint64_t>(fake.binary_frames()), counted - queued);
  EXPECT_TRUE(client.connected()) << "the connection stays until its recording ends";
  disconnect_now(client);
}

// The audio task keeps sending while a discard ends the round, as the
// processing loop does when the user cancels: STOP_MIC must follow all of
// the round's audio and count it.
TEST_F(SendPathRound, DiscardRacingTheAudioTaskSendsStopMicBehindAllItsAudio) {
  test::FakeService fake;
  auto client = make_client(fake.url(), fast());
  ASSERT_TRUE(connect_now(client).has_value());
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    begin_round(client, /*opus=*/round % 2 == 0, "r" + std::to_string(round));
    ASSERT_TRUE(eventually([&] { return client.server_ready(); }));
    std::atomic<bool> running{true};
    std::thread audio([&] {
      for (int i = 0; running; ++i) (void)send_chunk(client, i, 320);
    });
    const std::uint64_t wanted = 2 + static_cast<std::uint64_t>(round % 5);
    const bool flowing = eventually([&] { return client.packet_counter() >= wanted; });
    // The discard's steps on the client, in its order.
    stop_audio_sending(client);
    send_stop_mic_sync(client);
    stop_audio_sending(client);
    client.packet_counter() = 0;
    running = false;
    audio.join();
    ASSERT_TRUE(flowing) << "round " << round;
  }
  ASSERT_TRUE(test::ping_barrier(fake));
  const auto rounds = test::received_rounds(fake.frames());
  ASSERT_EQ(rounds.size(), static_cast<std::size_t>(kRounds));
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    ASSERT_TRUE(rounds[i].stop_seq);
    EXPECT_EQ(*rounds[i].stop_seq, rounds[i].audio_before_stop);
    EXPECT_EQ(rounds[i].audio_after_stop, 0);
  }
  disconnect_now(client);
}

}  // namespace
}  // namespace qv::protocol
