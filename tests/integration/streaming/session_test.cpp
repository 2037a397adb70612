// Connect, authenticate, results in order, filters, disconnect.
#include "streaming_fixture.hpp"

namespace qv::protocol {
namespace {

ClientMessage start_mic(const WebSocketClient& client, const std::string& round) {
  ClientPayload p;
  p.mode = "normal";
  p.format = "opus";
  p.sample_rate = 16000;
  p.round_id = round;
  return ClientMessage{ClientMessageType::START_MIC, client.get_active_session_id(), now_ms(), p};
}

json server(const char* type, const std::string& session, json payload) {
  json j{{"type", type}, {"session_id", session}, {"timestamp", 1000}};
  if (!payload.is_null()) j["payload"] = std::move(payload);
  return j;
}

TEST_F(StreamingTest, ConnectsAuthenticatesAndDeliversResultsInOrder) {
  test::FakeService fake;
  auto client = make_client(fake.url(), fast());
  auto results = connect_now(client);
  ASSERT_TRUE(results.has_value()) << app_error_to_string(results.error());
  EXPECT_EQ(client.connection_state(), state::ConnectionState::Connected);
  EXPECT_EQ(client.get_active_session_id(), "sess-1");
  EXPECT_TRUE(client.is_session_ready());

  auto auth = fake.wait_for_text("AUTH", 2s);
  ASSERT_TRUE(auth);
  EXPECT_EQ((*auth)["payload"]["token"], "tok-SECRET-123");
  EXPECT_EQ((*auth)["payload"]["client_version"], "1.0.0");
  EXPECT_FALSE(auth->contains("session_id"));
  auto hs = fake.last_handshake();
  ASSERT_TRUE(hs);
  EXPECT_EQ(hs->target, "/ws/audio");
  EXPECT_EQ(hs->headers.find("SECRET"), std::string::npos);
  EXPECT_NE(hs->headers.find(fmt::format("Host: 127.0.0.1:{}", fake.port())), std::string::npos) << hs->headers;

  client.set_expected_round_id("r1");
  ASSERT_TRUE(send_now(client, start_mic(client, "r1")));
  ASSERT_TRUE(fake.wait_for_text("START_MIC", 2s));
  EXPECT_TRUE(eventually([&] { return client.server_ready(); }));

  fake.send_json(server("ASR_PARTIAL", "sess-1", {{"text", "hel"}, {"round_id", "r1"}, {"event_type", "PARTIAL"}}));
  fake.send_json(server("ASR_PARTIAL", "sess-1", {{"text", "hello"}, {"round_id", "r1"}, {"event_type", " final "}}));
  fake.send_json(server("LLM_REFINED", "sess-1", {{"raw_text", "hello"}, {"refined_text", "Hello."}, {"round_id", "r1"}}));

  auto r1 = pop(*results, 3s), r2 = pop(*results, 3s), r3 = pop(*results, 3s);
  ASSERT_TRUE(r1 && r2 && r3);
  EXPECT_EQ(r1->text, "hel");
  EXPECT_FALSE(r1->is_final);
  EXPECT_EQ(r2->text, "hello");
  EXPECT_TRUE(r2->is_final);
  EXPECT_FALSE(r2->is_llm_refined);
  EXPECT_EQ(r3->text, "Hello.");
  EXPECT_TRUE(r3->is_final && r3->is_llm_refined && r3->was_corrected);
  EXPECT_EQ(r3->original_text, "hello");
  EXPECT_EQ(r3->session_id, "sess-1");
  EXPECT_EQ(r3->timestamp_ms, 1000u);
  EXPECT_FALSE(logs_mention_secret());
  EXPECT_FALSE(logs.contains("Hello."));
  disconnect_now(client);
}

TEST_F(StreamingTest, StaleSessionsAndRoundsAreDropped) {
  test::FakeService fake;
  auto client = make_client(fake.url(), fast());
  auto results = connect_now(client);
  ASSERT_TRUE(results.has_value());
  client.set_expected_round_id("r1");
  fake.send_json(server("ASR_PARTIAL", "old-session", {{"text", "stale session"}, {"round_id", "r1"}}));
  fake.send_json(server("LLM_REFINED", "sess-1", {{"refined_text", "stale round"}, {"round_id", "r0"}}));
  fake.send_json(server("ASR_PARTIAL", "sess-1", {{"text", "kept"}, {"round_id", "r1"}}));
  auto r = pop(*results, 3s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "kept");
  EXPECT_FALSE(pop(*results, 100ms));
  EXPECT_TRUE(logs.contains("Ignoring message for stale session: msg_sid=old-session"));
  EXPECT_TRUE(logs.contains("Drop LLM_REFINED from stale round: result_round=r0, expected_round=r1"));
  disconnect_now(client);
}

TEST_F(StreamingTest, ServicePingIsAnsweredWithPong) {
  test::FakeService fake;
  auto client = make_client(fake.url(), fast());
  ASSERT_TRUE(connect_now(client).has_value());
  fake.send_json({{"type", "PING"}});
  fake.send_json({{"type", {{"PING", nullptr}}}});
  auto p1 = fake.wait_for_text("PONG", 2s), p2 = fake.wait_for_text("PONG", 2s);
  ASSERT_TRUE(p1 && p2);
  EXPECT_EQ((*p1)["session_id"], "sess-1");
  EXPECT_FALSE(p1->contains("payload"));
  disconnect_now(client);
}

TEST_F(StreamingTest, DisconnectClosesTheSocketAndEndsEveryTask) {
  test::FakeService fake;
  auto client = make_client(fake.url(), fast());
  auto results = connect_now(client);
  ASSERT_TRUE(results.has_value());
  client.set_heartbeat_enabled(true);
  auto channel = HeartbeatChannel(16);
  io.spawn(run_heartbeat_monitor(client, channel));

  disconnect_now(client);
  EXPECT_TRUE(fake.wait_for_close(2s));
  EXPECT_EQ(fake.client_close_code(), 1000);
  EXPECT_EQ(client.connection_state(), state::ConnectionState::Disconnected);
  EXPECT_FALSE(client.get_active_session_id());
  EXPECT_FALSE(client.connected());
  EXPECT_FALSE(pop(*results, 1s));  // closed: returns at once, empty
  EXPECT_TRUE(results->is_closed());
  EXPECT_FALSE(pop(channel, 1s));  // the monitor ended without a report
  EXPECT_TRUE(eventually([&] { return logs.contains("WebSocket reader task ended") &&
                                      logs.contains("WebSocket writer task ended") &&
                                      logs.contains("Heartbeat monitor ended"); }));
  EXPECT_TRUE(logs.has(log::Level::Info, "WebSocket client disconnected"));
  EXPECT_EQ(fake.connections_open(), 0);
}

TEST_F(StreamingTest, DisconnectOfANeverConnectedClientSucceeds) {
  auto client = make_client("ws://127.0.0.1:1/ws/audio", fast());
  disconnect_now(client);
  EXPECT_TRUE(logs.has(log::Level::Info, "WebSocket client disconnected"));
}

TEST_F(StreamingTest, ReconnectOnTheSameHandleEndsTheOldConnection) {
  test::FakeService fake;
  auto client = make_client(fake.url(), fast());
  ASSERT_TRUE(connect_now(client).has_value());
  ASSERT_TRUE(connect_now(client).has_value());
  EXPECT_EQ(client.get_active_session_id(), "sess-1-2");
  EXPECT_TRUE(eventually([&] { return fake.connections_open() == 1; }));
  EXPECT_EQ(client.connection_state(), state::ConnectionState::Connected);
  disconnect_now(client);
}

TEST_F(StreamingTest, AbruptDropMarksTheConnectionDead) {
  test::FakeService fake;
  auto client = make_client(fake.url(), fast());
  auto results = connect_now(client);
  ASSERT_TRUE(results.has_value());
  fake.drop();
  EXPECT_TRUE(eventually([&] { return results->is_closed(); }));
  EXPECT_EQ(client.connection_state(), state::ConnectionState::Disconnected);
  EXPECT_FALSE(client.connected());
  fake.close();
}

TEST_F(StreamingTest, ServerCloseIsLogged) {
  test::FakeService fake;
  auto client = make_client(fake.url(), fast());
  auto results = connect_now(client);
  ASSERT_TRUE(results.has_value());
  fake.close(1001, "going away");
  EXPECT_TRUE(eventually([&] { return logs.has(log::Level::Info, "WebSocket closed by server"); }));
  EXPECT_TRUE(eventually([&] { return client.connection_state() == state::ConnectionState::Disconnected; }));
}

}  // namespace
}  // namespace qv::protocol
