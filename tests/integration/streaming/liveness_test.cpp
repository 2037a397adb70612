// Heartbeat monitors against a silent and a talkative service.
#include "streaming_fixture.hpp"

namespace qv::protocol {
namespace {

TEST_F(StreamingTest, SilentServiceIsMarkedDeadByTheHeartbeat) {
  test::FakeService fake;  // sends nothing after AUTH_SUCCESS
  auto client = make_client(fake.url(), fast());
  auto results = connect_now(client);
  ASSERT_TRUE(results.has_value());
  client.set_heartbeat_enabled(true);
  client.mark_last_message_now();
  auto channel = HeartbeatChannel(16);
  io.spawn(run_heartbeat_monitor(client, channel));

  std::optional<bool> report;
  int alive = 0;
  while ((report = pop(channel, 2s)) && *report) ++alive;
  ASSERT_TRUE(report.has_value());
  EXPECT_FALSE(*report);
  EXPECT_LE(alive, 3);  // checks at 100 and 200 ms are fresh, 300 ms is not
  EXPECT_EQ(client.connection_state(), state::ConnectionState::Disconnected);
  EXPECT_FALSE(client.connected());
  EXPECT_FALSE(client.server_ready());
  EXPECT_TRUE(logs.contains("Connection stale — no server message for >0s, marking dead"));
  EXPECT_FALSE(pop(channel, 1s));  // closed after the stale report
  EXPECT_TRUE(channel.is_closed());
  // The dead link is cut too, so its reader ends.
  EXPECT_TRUE(fake.wait_for_close(2s));
  EXPECT_TRUE(eventually([&] { return results->is_closed(); }));
}

// In virtual time: each check comes once a service PING has arrived since the
// one before, so a slow machine cannot make the service look silent.
TEST_F(StreamingTest, ServicePingsKeepTheConnectionAlive) {
  test::FakeServiceOptions o;
  o.ping_every = 50ms;
  test::FakeService fake(o);
  auto client = make_client(fake.url(), on_virtual_clock());
  ASSERT_TRUE(connect_in_virtual_time(client).has_value());
  client.set_heartbeat_enabled(true);
  client.mark_last_message_now();
  auto channel = HeartbeatChannel(16);
  io.spawn(run_heartbeat_monitor(client, channel));
  // Six checks span twice the time after which a silent service is stale.
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(eventually([&] { return client.last_message_instant() == vclock.now_steady(); }, 10s))
        << "no service message before check " << i;
    ASSERT_TRUE(vclock.wait_for_pending(1, 10s)) << "the monitor is not waiting for check " << i;
    vclock.advance(fast_timings().heartbeat_period);
    auto report = pop(channel, 10s);
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(*report) << "check " << i;
  }
  // A recording lowers the flag: the monitor ends at its next check, with no
  // further verdict, and the connection stays up.
  client.set_heartbeat_enabled(false);
  // Ended at once, or at the end of the wait it had begun.
  ASSERT_TRUE(eventually([&] { return channel.is_closed() || vclock.pending_timers() > 0; }, 10s));
  vclock.advance(fast_timings().heartbeat_period);
  std::optional<bool> extra;
  while ((extra = pop(channel, 10s))) EXPECT_TRUE(*extra);
  EXPECT_TRUE(channel.is_closed());
  EXPECT_TRUE(client.connected());
  EXPECT_EQ(client.connection_state(), state::ConnectionState::Connected);
  disconnect_now(client);
}

TEST_F(StreamingTest, PostRecordingMonitorMarksDeadWithoutReports) {
  test::FakeService fake;
  auto client = make_client(fake.url(), fast());
  ASSERT_TRUE(connect_now(client).has_value());
  client.set_heartbeat_enabled(true);
  client.set_last_message_instant(std::nullopt);  // never heard from: stale at the first check
  ASSERT_TRUE(io.run(run_post_recording_heartbeat(client), 3s));
  EXPECT_TRUE(logs.contains("Connection stale (post-recording) — no server message for >0s"));
  EXPECT_TRUE(logs.has(log::Level::Info, "Heartbeat monitor ended (post-recording)"));
  EXPECT_EQ(client.connection_state(), state::ConnectionState::Disconnected);
}

TEST_F(StreamingTest, MonitorOfAnOldConnectionLeavesTheNewOneAlone) {
  test::FakeService fake;
  auto client = make_client(fake.url(), fast());
  ASSERT_TRUE(connect_now(client).has_value());
  client.set_heartbeat_enabled(true);
  client.set_last_message_instant(std::nullopt);
  auto channel = HeartbeatChannel(16);
  io.spawn(run_heartbeat_monitor(client, channel));
  ASSERT_TRUE(connect_now(client).has_value());  // fresh flags: the old monitor sees its own drop
  EXPECT_FALSE(pop(channel, 2s));
  EXPECT_TRUE(channel.is_closed());
  EXPECT_EQ(client.connection_state(), state::ConnectionState::Connected);
  EXPECT_TRUE(client.connected());
  disconnect_now(client);
}

}  // namespace
}  // namespace qv::protocol
