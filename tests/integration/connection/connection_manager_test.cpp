// The connection manager against the fake service. The manager and its
// clients run on a virtual clock that the test moves forward only while it
// waits for something, so back-off delays and heartbeat periods are measured
// in virtual time and every wait is bounded by a virtual limit.
#include "connection/connection_manager.hpp"

#include <future>
#include <memory>
#include <thread>

#include <boost/asio/post.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runtime/io_runtime.hpp"
#include "runtime/virtual_clock.hpp"
#include "session/client_streaming.hpp"
#include "support/fake_service.hpp"
#include "support/log_capture.hpp"
#include "support/text_fixture.hpp"

namespace qv::connection {
namespace {

using namespace std::chrono_literals;
using state::RecordingState;

struct TimedEvent {
  std::string name;
  nlohmann::ordered_json payload;
  runtime::SteadyTime at;
};

class TimedEvents final : public events::EventSink {
 public:
  explicit TimedEvents(runtime::Clock& clock) : clock_(clock) {}
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), payload, clock_.now_steady()});
  }
  std::vector<TimedEvent> list() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // "connecting", "connected", … and other event names, in order.
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const auto& e : list())
      out.push_back(e.name == "connection_state_changed" ? e.payload.get<std::string>() : e.name);
    return out;
  }
  int count(const std::string& state) const {
    int n = 0;
    for (const auto& s : states()) n += s == state;
    return n;
  }

 private:
  runtime::Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<TimedEvent> events_;
};

class ConnectionManagerTest : public ::testing::Test {
 protected:
  // `user_info` ("user:password") goes into the service address.
  // `host` replaces 127.0.0.1 in it ("" keeps it).
  void start(test::FakeServiceOptions options = {}, const std::string& user_info = "", const std::string& host = "") {
    fake = std::make_unique<test::FakeService>(std::move(options));
    std::string url = host.empty() ? fake->url() : fake->url(host);
    if (!user_info.empty()) url.insert(url.find("://") + 3, user_info + "@");
    deps = std::make_shared<ConnectionManagerDeps>(ConnectionManagerDeps{
        .app = app,
        .events = events,
        .clock = clock,
        .executor = runtime.executor(),
        .streaming = streaming,
        .websocket_url = [url] { return url; },
    });
  }
  void TearDown() override {
    runtime.shutdown();
    // The published client's socket goes before the runtime's io context.
    (void)app.streaming_client.take();
    fake.reset();
  }

  // Moves virtual time on in small steps until `done` holds or `limit` of
  // virtual time has passed; real time only lets the sockets work.
  template <class Pred>
  bool advance_until(Pred done, runtime::Duration limit, runtime::Duration step = 10ms) {
    const auto end = clock.now_steady() + limit;
    while (!done()) {
      if (clock.now_steady() >= end) return false;
      clock.advance(step);
      settle();
      std::this_thread::sleep_for(200us);
    }
    return true;
  }
  // Lets the io thread run what the step made due before time moves on, so a
  // slow wake-up on a loaded machine cannot stretch the waits measured.
  void settle() {
    auto ran = std::make_shared<std::promise<void>>();
    auto done = ran->get_future();
    boost::asio::post(runtime.executor(), [ran] { ran->set_value(); });
    done.wait_for(5s);
  }
  bool published() {
    auto c = app.streaming_client.get();
    return c && c->is_session_ready();
  }
  // What a recording does with the published connection when it starts.
  protocol::WebSocketClient begin_reusing_recording() {
    app.set_recording_state(RecordingState::Locked);
    auto client = *app.streaming_client.get();
    client.set_heartbeat_enabled(false);
    return client;
  }

  test::LogCapture logs;
  runtime::VirtualClock clock;
  state::AppState app{clock};
  TimedEvents events{clock};
  runtime::IoRuntime runtime{2};
  session::SessionController controller{app};
  session::ClientStreaming streaming{app, runtime.executor(), session::TranscriptionHandlerDeps{app, controller, events, {}, {}}};
  std::unique_ptr<test::FakeService> fake;
  std::shared_ptr<ConnectionManagerDeps> deps;
};

TEST_F(ConnectionManagerTest, ServiceDownBacksOffOneTwoFourEightEightAndASuccessResetsIt) {
  test::FakeServiceOptions o;
  o.refuse = [](int attempt) { return attempt <= 5; };
  start(o);
  app.set_auth_token("tok");
  ASSERT_TRUE(spawn_connection_manager(deps));
  ASSERT_TRUE(advance_until([&] { return published(); }, 60s));

  // Each wait runs from the back-off's "disconnected" to the next "connecting".
  std::vector<runtime::Duration> waits;
  std::optional<runtime::SteadyTime> backing_off;
  for (const auto& e : events.list()) {
    if (e.name != "connection_state_changed") continue;
    if (e.payload == "disconnected") backing_off = e.at;
    if (e.payload == "connecting" && backing_off) waits.push_back(e.at - *backing_off);
  }
  ASSERT_EQ(waits.size(), 5u);
  const runtime::Duration expected[] = {1s, 2s, 4s, 8s, 8s};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_GE(waits[i], expected[i]) << i;
    EXPECT_LT(waits[i], expected[i] + 500ms) << i;
  }
  EXPECT_EQ(events.count("failed"), 5);
  EXPECT_TRUE(logs.contains("Waiting 8s before reconnecting (attempt 5)..."));

  // The connection dies; the next wait starts again at 1 s.
  fake->drop();
  ASSERT_TRUE(advance_until([&] { return fake->connections_accepted() == 2 && published(); }, 60s));
  EXPECT_TRUE(logs.contains("Heartbeat channel closed"));
  EXPECT_TRUE(logs.contains("Waiting 1s before reconnecting (attempt 1)..."));
}

TEST_F(ConnectionManagerTest, RejectedTokenSignsOutAndStopsForGood) {
  test::FakeServiceOptions o;
  o.auth_for = [](int connection) { return connection == 1 ? test::AuthReply::Accept : test::AuthReply::Reject; };
  start(o);
  app.set_auth_token("tok");
  ASSERT_TRUE(spawn_connection_manager(deps));
  ASSERT_TRUE(advance_until([&] { return published(); }, 10s));
  fake->drop();
  ASSERT_TRUE(advance_until([&] { return !app.connection_manager_running.load(); }, 60s));

  auto s = events.states();
  ASSERT_GE(s.size(), 4u);
  const std::vector<std::string> tail(s.end() - 4, s.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"connecting", "failed", "auth_token_invalid", "disconnected"}));
  for (const auto& e : events.list()) {
    if (e.name == "auth_token_invalid") {
      EXPECT_EQ(e.payload, (nlohmann::ordered_json{{"server_reachable", true}}));
    }
  }
  EXPECT_FALSE(app.get_auth_token());
  // No further attempt, however long we wait.
  const int attempts = fake->connection_attempts();
  advance_until([] { return false; }, 60s, 100ms);
  EXPECT_EQ(fake->connection_attempts(), attempts);
}

// 0.0.0.0 reaches the fake service on this machine but is no loopback
// address: AUTH would carry the token in the clear, so nothing is opened and
// the manager backs off as after any failed connect.
TEST_F(ConnectionManagerTest, PlainWsToARemoteAddressIsNeverOpenedAndTheManagerBacksOff) {
  start({}, "", "0.0.0.0");
  app.set_auth_token("tok");
  ASSERT_TRUE(spawn_connection_manager(deps));
  ASSERT_TRUE(advance_until([&] { return events.count("failed") == 2; }, 10s));
  EXPECT_EQ(fake->connection_attempts(), 0);
  EXPECT_EQ(events.count("auth_token_invalid"), 0);
  EXPECT_EQ(app.get_auth_token(), "tok");
  EXPECT_TRUE(logs.contains("Failed to connect to WebSocket server: Protocol error: Failed to connect: plain http to a "
                            "remote address: sign-in token withheld"));
  EXPECT_TRUE(logs.contains("Waiting 1s before reconnecting (attempt 1)..."));
  EXPECT_TRUE(app.connection_manager_running.load());
}

// ERROR 401 on a live connection withdraws the token: the same path as a
// token refused at connect, at once rather than at the next heartbeat.
TEST_F(ConnectionManagerTest, Error401AfterAuthenticationSignsOutAndStopsForGood) {
  test::FakeServiceOptions o;
  o.ping_every = 200ms;
  start(o);
  app.set_auth_token("tok");
  ASSERT_TRUE(spawn_connection_manager(deps));
  ASSERT_TRUE(advance_until([&] { return published(); }, 10s));
  const auto sent_at = clock.now_steady();
  fake->send_json({{"type", "ERROR"}, {"session_id", fake->current_session()},
                   {"payload", {{"code", 401}, {"message", "token revoked"}}}});
  ASSERT_TRUE(advance_until([&] { return !app.connection_manager_running.load(); }, 60s));
  // Well before the heartbeat's first check (15 s).
  EXPECT_LT(clock.now_steady() - sent_at, 5s);

  auto s = events.states();
  ASSERT_GE(s.size(), 3u);
  const std::vector<std::string> tail(s.end() - 3, s.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"failed", "auth_token_invalid", "disconnected"}));
  EXPECT_FALSE(app.get_auth_token());
  EXPECT_TRUE(fake->wait_for_close(5s));
  EXPECT_FALSE(app.streaming_client.get());
  advance_until([] { return false; }, 30s, 100ms);
  EXPECT_EQ(fake->connection_attempts(), 1);
  EXPECT_EQ(events.count("connected"), 1);
}

// Signing out drops the connection without a back-off: the UI still hears
// that it is gone.
TEST_F(ConnectionManagerTest, SigningOutClosesTheConnectionAndSaysDisconnected) {
  start();
  app.set_auth_token("tok");
  ASSERT_TRUE(spawn_connection_manager(deps));
  ASSERT_TRUE(advance_until([&] { return published(); }, 10s));
  app.set_auth_token(std::nullopt);
  ASSERT_TRUE(advance_until([&] { return !app.streaming_client.get(); }, 5s));
  ASSERT_TRUE(advance_until([&] { return events.states().back() == "disconnected"; }, 5s));
  EXPECT_EQ(events.states(), (std::vector<std::string>{"connecting", "connected", "disconnected"}));
  EXPECT_TRUE(fake->wait_for_close(5s));
  EXPECT_TRUE(app.connection_manager_running.load());
}

TEST_F(ConnectionManagerTest, ALongRecordingKeepsItsConnectionAndTheManagerReconnectsAfterIt) {
  test::FakeServiceOptions o;
  o.ping_every = 200ms;  // real time: far more often than the virtual stale limit
  start(o);
  app.set_auth_token("tok");
  ASSERT_TRUE(spawn_connection_manager(deps));
  ASSERT_TRUE(advance_until([&] { return published(); }, 10s));

  auto used = begin_reusing_recording();
  // Three minutes of a locked recording: the monitor ends, the manager waits.
  advance_until([] { return false; }, 180s, 100ms);
  EXPECT_TRUE(logs.contains("Heartbeat channel closed"));
  EXPECT_TRUE(used.connected());
  EXPECT_EQ(fake->connections_open(), 1);
  EXPECT_EQ(fake->connections_accepted(), 1);
  auto slot = app.streaming_client.get();
  ASSERT_TRUE(slot);
  EXPECT_TRUE(slot->same_connection(used));

  app.set_recording_state(RecordingState::Idle);
  ASSERT_TRUE(advance_until([&] { return fake->connections_accepted() == 2 && published(); }, 10s));
  EXPECT_FALSE(used.connected());
  EXPECT_FALSE(app.streaming_client.get()->same_connection(used));
  EXPECT_TRUE(logs.contains("Waiting 1s before reconnecting (attempt 1)..."));
}

TEST_F(ConnectionManagerTest, AConnectionARecordingOpenedItselfIsLeftAlone) {
  start();
  app.set_auth_token("tok");
  ASSERT_TRUE(spawn_connection_manager(deps));
  ASSERT_TRUE(advance_until([&] { return published(); }, 10s));
  auto persistent = begin_reusing_recording();

  // The recording replaced the published client by one of its own.
  auto own = streaming.new_client(protocol::default_client_config());
  app.streaming_client.set(own);
  app.set_recording_state(RecordingState::Idle);
  // Its own connection is closed after the recording; the recording's client
  // stays in the slot until the manager publishes a new one.
  ASSERT_TRUE(advance_until([&] { return !persistent.connected(); }, 60s, 5ms));
  ASSERT_TRUE(app.streaming_client.get());
  EXPECT_TRUE(app.streaming_client.get()->same_connection(own));
  ASSERT_TRUE(advance_until([&] { return fake->connections_accepted() == 2 && published(); }, 10s));
}

TEST_F(ConnectionManagerTest, ATokenChangeReconnectsAtOnceWithTheNewToken) {
  test::FakeServiceOptions o;
  o.ping_every = 200ms;
  start(o);
  app.set_auth_token("tok-1");
  ASSERT_TRUE(spawn_connection_manager(deps));
  ASSERT_TRUE(advance_until([&] { return published(); }, 10s));
  ASSERT_TRUE(fake->wait_for_text("AUTH", 1s));

  const auto changed_at = clock.now_steady();
  app.set_auth_token("tok-2");
  ASSERT_TRUE(advance_until([&] { return fake->connections_accepted() == 2 && published(); }, 10s));
  // Well before the heartbeat's first check (15 s).
  EXPECT_LT(clock.now_steady() - changed_at, 5s);
  auto auth = fake->wait_for_text("AUTH", 1s);
  ASSERT_TRUE(auth);
  EXPECT_EQ((*auth)["payload"]["token"], "tok-2");
}

TEST_F(ConnectionManagerTest, SignedOutItWaitsForATokenAndTwoSignInsStartOneManager) {
  start({}, "user:PASSWORD");
  std::atomic<int> started{0};
  std::thread a([&] { started += spawn_connection_manager(deps); });
  std::thread b([&] { started += spawn_connection_manager(deps); });
  a.join();
  b.join();
  EXPECT_EQ(started.load(), 1);

  advance_until([] { return false; }, 2s);
  EXPECT_EQ(fake->connection_attempts(), 0);
  EXPECT_TRUE(logs.contains("[ConnMgr] No auth token yet, waiting..."));
  const auto token_at = clock.now_steady();
  app.set_auth_token("tok");
  ASSERT_TRUE(advance_until([&] { return events.count("connecting") == 1; }, 500ms));
  EXPECT_LT(clock.now_steady() - token_at, 500ms);
  ASSERT_TRUE(advance_until([&] { return published(); }, 10s));
  EXPECT_EQ(fake->connection_attempts(), 1);
  EXPECT_TRUE(logs.contains(fmt::format(
      "Attempting to connect to WebSocket server: ws://127.0.0.1:{}/ws/audio (opus_adaptive=", fake->port())));
  EXPECT_FALSE(logs.contains("PASSWORD"));
  // The handler is spawned before the client is published, but logs only once it first runs.
  EXPECT_TRUE(test::eventually([&] { return logs.contains("Starting transcription handler for persistent connection..."); }));
}

}  // namespace
}  // namespace qv::connection
