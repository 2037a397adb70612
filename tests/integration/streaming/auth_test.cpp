// Authentication outcomes and their errors.
#include "streaming_fixture.hpp"

namespace qv::protocol {
namespace {

TEST_F(StreamingTest, RejectedTokenFailsWithAuthenticationFailed) {
  test::FakeServiceOptions o;
  o.auth = test::AuthReply::Reject;
  test::FakeService fake(o);
  auto client = make_client(fake.url(), fast());
  auto r = connect_now(client);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(app_error_to_string(r.error()), "Protocol error: Failed to connect: Authentication failed");
  EXPECT_EQ(client.connection_state(), state::ConnectionState::Failed);
  EXPECT_TRUE(logs.has(log::Level::Error, "AUTH_FAILED: invalid token"));
  // Nothing of the failed connection stays open.
  EXPECT_TRUE(fake.wait_for_close(2s));
  EXPECT_FALSE(logs_mention_secret());
}

TEST_F(StreamingTest, AuthSuccessWithoutSessionIdStoresUnknown) {
  test::FakeServiceOptions o;
  o.auth = test::AuthReply::AcceptWithoutSession;
  test::FakeService fake(o);
  auto client = make_client(fake.url(), fast());
  ASSERT_TRUE(connect_now(client).has_value());
  EXPECT_EQ(client.get_active_session_id(), "unknown");
  disconnect_now(client);
}

TEST_F(StreamingTest, SilentServiceTimesOut) {
  test::FakeServiceOptions o;
  o.auth = test::AuthReply::Silent;
  test::FakeService fake(o);
  auto client = make_client(fake.url(), fast());
  auto r = connect_now(client);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(app_error_to_string(r.error()), "Protocol error: Failed to connect: Authentication timeout");
  EXPECT_TRUE(fake.wait_for_close(2s));
}

// The one test that keeps the real limits: 10 s for the verdict.
TEST_F(StreamingTest, SilentServiceTimesOutAfterTheRealTenSeconds) {
  test::FakeServiceOptions o;
  o.auth = test::AuthReply::Silent;
  test::FakeService fake(o);
  auto client = make_client(fake.url());
  auto start = std::chrono::steady_clock::now();
  auto r = connect_now(client);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(app_error_to_string(r.error()), "Protocol error: Failed to connect: Authentication timeout");
  EXPECT_GE(took, 10s);
  EXPECT_LT(took, 13s);
}

// With one of the two texts a caller knows; not "failed", which would sign
// the user out over a dropped line. The detail stays in the log.
TEST_F(StreamingTest, CloseOrDropDuringAuthenticationFailsAtOnceAsATimeout) {
  for (auto reply : {test::AuthReply::Close, test::AuthReply::Drop}) {
    test::LogCapture logs;
    test::FakeServiceOptions o;
    o.auth = reply;
    test::FakeService fake(o);
    ClientOptions slow = fast();
    slow.timings.auth_timeout = 10s;
    auto client = make_client(fake.url(), slow);
    auto start = std::chrono::steady_clock::now();
    auto r = connect_now(client);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(app_error_to_string(r.error()), "Protocol error: Failed to connect: Authentication timeout");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(logs.count("Connection closed during authentication"), 1);
  }
}

TEST_F(StreamingTest, HandshakeFailuresCarryTheirText) {
  // Nothing listens on the port: refused.
  auto client = make_client("ws://127.0.0.1:1/ws/audio", fast());
  auto r = connect_now(client);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(app_error_to_string(r.error()).find("Protocol error: Failed to connect: connect:"), std::string::npos)
      << app_error_to_string(r.error());
  auto bad = make_client("http://127.0.0.1/x", fast());
  r = connect_now(bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(app_error_to_string(r.error()), "Protocol error: Failed to connect: unsupported scheme http");
}

// 0.0.0.0 and 2130706433 (127.0.0.1 as one number) reach the fake service,
// while the credential rule calls them remote. The connection goes where the
// rule looked or nowhere, so no AUTH reaches a host it refused.
TEST_F(StreamingTest, NoAuthReachesAHostTheRuleCallsRemote) {
  test::FakeService fake;
  const std::string port = std::to_string(fake.port());
  const std::pair<std::string, std::string> cases[] = {
      {"ws://127.0.0.1\\@2130706433:" + port + "/ws/audio",
       "Protocol error: Failed to connect: the address holds a backslash"},
      {"ws:2130706433:" + port + "/ws/audio", "Protocol error: Failed to connect: the address lacks \"//\" after the scheme"},
      {"ws://127.0.0.1\\@0.0.0.0:" + port + "/ws/audio",
       "Protocol error: Failed to connect: the address holds a backslash"},
      {"ws://2130706433:" + port + "/ws/audio",
       "Protocol error: Failed to connect: the address's host is a number readers take for different addresses"},
      {"ws://0.0.0.0:" + port + "/ws/audio",
       "Protocol error: Failed to connect: plain http to a remote address: sign-in token withheld"},
  };
  for (const auto& [url, why] : cases) {
    auto client = make_client(url, fast());
    auto r = connect_now(client);
    ASSERT_FALSE(r.has_value()) << url;
    EXPECT_EQ(app_error_to_string(r.error()), why);
  }
  EXPECT_EQ(fake.connection_attempts(), 0);
  EXPECT_EQ(fake.text_frames("AUTH"), 0);
  EXPECT_FALSE(logs_mention_secret());
}

TEST_F(StreamingTest, UserInfoInTheUrlIsNeverLogged) {
  test::FakeService fake;
  auto url = fake.url();
  url.insert(url.find("://") + 3, "me:SECRET@");
  auto client = make_client(url, fast());
  ASSERT_TRUE(connect_now(client).has_value());
  EXPECT_TRUE(logs.contains(fmt::format("Connecting to WebSocket: ws://127.0.0.1:{}/ws/audio", fake.port())));
  EXPECT_FALSE(logs_mention_secret());
  disconnect_now(client);
}

}  // namespace
}  // namespace qv::protocol

namespace qv::protocol {
namespace {

TEST_F(StreamingTest, UnansweredUpgradeFailsAtTheHandshakeLimit) {
  test::FakeServiceOptions o;
  o.answer_upgrade = false;
  test::FakeService fake(o);
  ClientOptions opts = fast();
  opts.timings.handshake_timeout = 300ms;
  auto client = make_client(fake.url(), opts);
  auto r = connect_now(client);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(app_error_to_string(r.error()), "Protocol error: Failed to connect: WebSocket handshake: timed out");
  EXPECT_TRUE(fake.wait_for_close(2s));  // the client gave up and closed the socket
}

}  // namespace
}  // namespace qv::protocol
