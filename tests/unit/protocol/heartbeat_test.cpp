// The heartbeat monitors with the real periods on virtual time, without a
// socket: a connection's flags and the client's last-message instant.
#include <gtest/gtest.h>

#include "protocol/heartbeat.hpp"
#include "runtime/real_clock.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/io_thread.hpp"
#include "support/log_capture.hpp"

namespace qv::protocol {
namespace {

using namespace std::chrono_literals;

class HeartbeatMonitor : public ::testing::Test {
 protected:
  HeartbeatMonitor() {
    ClientOptions o;  // real timings: check every 15 s, stale after 45 s
    o.clock = &vclock;
    client = WebSocketClient(default_client_config(), o);
    conn = std::make_shared<Connection>();
    conn->connected = true;
    conn->heartbeat_enabled = true;
    conn->server_ready = true;
    client.replace_connection(conn);
    client.set_connection_state(state::ConnectionState::Connected);
  }

  // The io thread stops first; the clock then drops its pending timers while
  // the io_context they refer to still exists.
  ~HeartbeatMonitor() override { io.stop(); }

  void start() { io.spawn(run_heartbeat_monitor(client, channel)); }
  // Lets 15 s pass once the monitor is asleep, then takes its report.
  std::optional<bool> next_check() {
    EXPECT_TRUE(vclock.wait_for_pending(1, 2000ms));
    vclock.advance(15s);
    auto r = channel.pop_for(rclock, 2s);
    if (!r) return std::nullopt;
    return *r;
  }

  test::LogCapture logs;
  test::IoThread io;
  runtime::VirtualClock vclock;
  runtime::RealClock rclock;
  HeartbeatChannel channel{16};
  WebSocketClient client;
  std::shared_ptr<Connection> conn;
};

TEST_F(HeartbeatMonitor, MessagesEveryThirtySecondsKeepItAlive) {
  client.mark_last_message_now();
  start();
  for (int check = 1; check <= 8; ++check) {
    EXPECT_EQ(next_check(), true) << "check " << check;
    if (check % 2 == 0) client.mark_last_message_now();  // a message every 30 s
  }
  EXPECT_TRUE(conn->connected);
  EXPECT_TRUE(logs.has(log::Level::Info, "Heartbeat monitor started (passive, checking every 15s, stale after 45s)"));
}

TEST_F(HeartbeatMonitor, SilenceIsDeadAtTheFirstCheckAfterFortyFiveSeconds) {
  client.mark_last_message_now();
  start();
  EXPECT_EQ(next_check(), true);   // 15 s
  EXPECT_EQ(next_check(), true);   // 30 s
  EXPECT_EQ(next_check(), false);  // 45 s of silence
  EXPECT_EQ(client.connection_state(), state::ConnectionState::Disconnected);
  EXPECT_FALSE(conn->connected);
  EXPECT_FALSE(conn->server_ready);
  EXPECT_TRUE(logs.has(log::Level::Warn, "Connection stale — no server message for >45s, marking dead"));
  auto end = channel.pop_for(rclock, 2s);
  EXPECT_FALSE(end.has_value());
  EXPECT_EQ(end.error(), runtime::WaitError::Closed);
}

TEST_F(HeartbeatMonitor, NeverHeardFromIsDeadAtTheFirstCheck) {
  start();
  EXPECT_EQ(next_check(), false);
}

TEST_F(HeartbeatMonitor, LoweredFlagEndsTheMonitorWithoutAVerdict) {
  client.mark_last_message_now();
  start();
  EXPECT_EQ(next_check(), true);
  client.set_heartbeat_enabled(false);  // a recording took the connection over
  // The monitor ends at its next look at the flag: before or after its sleep,
  // which it may reach late on a loaded machine.
  bool closed = false;
  for (int i = 0; i < 400 && !closed; ++i) {
    if (vclock.pending_timers() > 0) vclock.advance(15s);
    auto end = channel.pop_for(rclock, 10ms);
    ASSERT_FALSE(end.has_value());  // no verdict
    closed = end.error() == runtime::WaitError::Closed;
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(client.connection_state(), state::ConnectionState::Connected);
  EXPECT_TRUE(conn->connected);
}

TEST_F(HeartbeatMonitor, ClosedChannelDoesNotStopTheMonitor) {
  client.mark_last_message_now();
  channel.close();  // the manager went away
  start();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(vclock.wait_for_pending(1, 2000ms));
    vclock.advance(15s);
  }
  EXPECT_TRUE(vclock.wait_for_pending(1, 2000ms));  // reports dropped, still checking
  vclock.advance(15s);
  runtime::RealClock wait;
  for (int i = 0; i < 200 && conn->connected; ++i) wait.sleep_for(5ms);
  EXPECT_EQ(client.connection_state(), state::ConnectionState::Disconnected);  // 45 s: marked dead
}

TEST_F(HeartbeatMonitor, PostRecordingMonitorOnlyMarksDead) {
  client.mark_last_message_now();
  io.spawn(run_post_recording_heartbeat(client));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(vclock.wait_for_pending(1, 2000ms));
    vclock.advance(15s);
  }
  runtime::RealClock wait;
  for (int i = 0; i < 200 && conn->connected; ++i) wait.sleep_for(5ms);
  EXPECT_FALSE(conn->connected);
  EXPECT_EQ(client.connection_state(), state::ConnectionState::Disconnected);
  EXPECT_TRUE(logs.has(log::Level::Warn, "Connection stale (post-recording) — no server message for >45s"));
}

}  // namespace
}  // namespace qv::protocol
