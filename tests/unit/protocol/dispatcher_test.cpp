// The dispatcher without a socket: a client, a connection with its result
// queue, and messages handed in directly.
#include <gtest/gtest.h>

#include "protocol/connection_tasks.hpp"
#include "protocol/message_router.hpp"
#include "support/io_thread.hpp"
#include "support/log_capture.hpp"

namespace qv::protocol {
namespace {

using state::ConnectionState;

class Dispatcher : public ::testing::Test {
 protected:
  Dispatcher() {
    ClientOptions options;
    options.router = router;
    client = WebSocketClient(default_client_config(), options);
    conn = std::make_shared<Connection>();
    conn->connected = true;
    conn->results.emplace(64);
    client.replace_connection(conn);
    client.set_session_id("A");
  }

  void dispatch(const char* frame) {
    auto m = parse_server_message(frame);
    ASSERT_TRUE(m.has_value()) << frame;
    ASSERT_TRUE(io.run(handle_server_message(*m, client, conn)));
  }
  std::vector<TranscriptionResult> drain() {
    std::vector<TranscriptionResult> out;
    while (auto r = conn->results->try_pop()) out.push_back(*r);
    return out;
  }

  test::IoThread io;
  test::LogCapture logs;
  std::shared_ptr<MessageRouter> router = std::make_shared<MessageRouter>();
  WebSocketClient client;
  std::shared_ptr<Connection> conn;
};

TEST_F(Dispatcher, SessionFilterDropsOtherSessionsOnly) {
  dispatch(R"({"type":"ASR_PARTIAL","session_id":"B","payload":{"text":"x"}})");
  dispatch(R"({"type":"ERROR","session_id":"B","payload":{"code":503}})");
  EXPECT_TRUE(drain().empty());
  EXPECT_TRUE(logs.contains("Ignoring message for stale session: msg_sid=B, current_sid=A, type=ASR_PARTIAL"));
  dispatch(R"({"type":"ASR_PARTIAL","payload":{"text":"x"}})");
  dispatch(R"({"type":"ASR_PARTIAL","session_id":"A","payload":{"text":"y"}})");
  EXPECT_EQ(drain().size(), 2u);
}

TEST_F(Dispatcher, RoundFilterDropsStaleRounds) {
  dispatch(R"({"type":"ASR_PARTIAL","payload":{"text":"x","round_id":"r2"}})");
  EXPECT_EQ(drain().size(), 1u);  // no expected round: passes
  client.set_expected_round_id("r1");
  dispatch(R"({"type":"ASR_PARTIAL","payload":{"text":"x","round_id":"r2"}})");
  dispatch(R"({"type":"LLM_REFINED","payload":{"refined_text":"x","round_id":"r0"}})");
  EXPECT_TRUE(drain().empty());
  EXPECT_TRUE(logs.contains("Drop ASR_PARTIAL from stale round: result_round=r2, expected_round=r1"));
  EXPECT_TRUE(logs.contains("Drop LLM_REFINED from stale round: result_round=r0, expected_round=r1"));
  dispatch(R"({"type":"LLM_REFINED","payload":{"refined_text":"ok","round_id":"r1"}})");
  dispatch(R"({"type":"ASR_PARTIAL","payload":{"text":"no round"}})");
  EXPECT_EQ(drain().size(), 2u);
}

TEST_F(Dispatcher, AuthenticationAndReadiness) {
  client.set_session_id(std::nullopt);
  dispatch(R"({"type":"AUTH_SUCCESS"})");
  EXPECT_EQ(client.get_active_session_id(), "unknown");
  EXPECT_EQ(client.connection_state(), ConnectionState::Connected);
  dispatch(R"({"type":"AUTH_SUCCESS","session_id":"S","payload":{"device_id":"d"}})");
  EXPECT_EQ(client.get_active_session_id(), "S");
  EXPECT_TRUE(logs.contains("AUTH_SUCCESS: session_id=S, stable_device_id=Some(\"d\")"));
  EXPECT_FALSE(conn->server_ready);
  dispatch(R"({"type":"SERVER_READY"})");
  EXPECT_TRUE(conn->server_ready);
  dispatch(R"({"type":"AUTH_FAILED"})");
  EXPECT_EQ(client.connection_state(), ConnectionState::Failed);
  EXPECT_TRUE(logs.has(log::Level::Error, "AUTH_FAILED: Unknown error"));
}

TEST_F(Dispatcher, ErrorsAreLoggedAndOnlyBusyBecomesAResult) {
  std::vector<TranscriptionResult> busy;
  router->set_handler(Route::ServiceBusy, [&](const WebSocketClient&, TranscriptionResult r) { busy.push_back(r); });
  dispatch(R"({"type":"ERROR"})");
  EXPECT_TRUE(logs.has(log::Level::Error, "Server ERROR [500]: Unknown error"));
  dispatch(R"({"type":"ERROR","payload":{"code":503,"message":"full"}})");
  EXPECT_TRUE(logs.has(log::Level::Warn, "Server BUSY [503]: full"));
  EXPECT_TRUE(drain().empty());  // busy never reaches the transcript queue
  ASSERT_EQ(busy.size(), 1u);
  EXPECT_EQ(busy[0].asr_event_type, "SERVICE_BUSY");
  EXPECT_EQ(client.connection_state(), ConnectionState::Disconnected);
  dispatch(R"({"type":"ERROR","payload":{"code":401,"message":"line1\nforged"}})");
  EXPECT_EQ(client.connection_state(), ConnectionState::Failed);
  EXPECT_TRUE(logs.line_contains("Server ERROR [401]: line1\\nforged"));
}

// ERROR 401 stops the connection's audio for good, whatever comes after it.
TEST_F(Dispatcher, WithdrawnTokenShutsTheConnectionsAudio) {
  dispatch(R"({"type":"SERVER_READY"})");
  ASSERT_TRUE(conn->server_ready);
  dispatch(R"({"type":"ERROR","payload":{"code":401,"message":"revoked"}})");
  EXPECT_FALSE(conn->server_ready);
  EXPECT_TRUE(conn->token_withdrawn);
  EXPECT_TRUE(conn->token_rejected.was_set());
  EXPECT_TRUE(client.connection_gone());
  dispatch(R"({"type":"SERVER_READY"})");
  EXPECT_FALSE(conn->server_ready);
  EXPECT_TRUE(logs.has(log::Level::Warn, "SERVER_READY after the token was withdrawn; no audio is sent"));
}

TEST_F(Dispatcher, PushesGoToTheirHandlersNeverToTranscripts) {
  std::vector<std::string> seen;
  auto record = [&](const WebSocketClient& origin, TranscriptionResult r) {
    EXPECT_TRUE(origin.same_connection(client));
    seen.push_back(*r.asr_event_type);
  };
  router->set_handler(Route::TextDelivery, record);
  router->set_handler(Route::DeviceRememberPrompt, record);
  router->set_handler(Route::CursorContextRequest, record);
  dispatch(R"({"type":"TEXT_DELIVERY","payload":{"refined_text":"typed for you","source_platform":"ios"}})");
  dispatch(R"({"type":"TEXT_DELIVERY","payload":{"refined_text":""}})");
  dispatch(R"({"type":"DEVICE_REMEMBER_PROMPT","payload":{"device_name":"Mac"}})");
  dispatch(R"({"type":"REQUEST_CURSOR_CONTEXT"})");
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(seen, (std::vector<std::string>{"TEXT_DELIVERY", "DEVICE_REMEMBER_PROMPT", "REQUEST_CURSOR_CONTEXT"}));
  EXPECT_TRUE(logs.contains("TEXT_DELIVERY from ios: [len=13] (len=13, round_id=None)"));
  EXPECT_FALSE(logs.contains("typed for you"));
}

TEST_F(Dispatcher, WithoutHandlersPushesAreDroppedNotTyped) {
  client = WebSocketClient(default_client_config(), ClientOptions{});
  client.replace_connection(conn);
  dispatch(R"({"type":"ERROR","payload":{"code":503}})");
  dispatch(R"({"type":"DEVICE_REMEMBER_PROMPT"})");
  EXPECT_TRUE(drain().empty());
  EXPECT_TRUE(logs.contains("No handler for SERVICE_BUSY, message dropped"));
}

TEST_F(Dispatcher, TranscriptTextIsLoggedByLengthOnly) {
  dispatch(R"({"type":"ASR_PARTIAL","payload":{"text":"private words","is_final":true}})");
  dispatch(R"({"type":"LLM_REFINED","payload":{"raw_text":"private words","refined_text":"Private words."}})");
  EXPECT_TRUE(logs.has(log::Level::Info, "ASR_PARTIAL: [len=13] (is_final: true)"));
  EXPECT_TRUE(logs.has(log::Level::Info, "LLM_REFINED: [len=14] (was_corrected: true)"));
  EXPECT_FALSE(logs.contains("private"));
  EXPECT_FALSE(logs.contains("Private"));
  EXPECT_EQ(drain().size(), 2u);
}

TEST_F(Dispatcher, ClosedResultQueueWarnsAndCarriesOn) {
  conn->results->close();
  dispatch(R"({"type":"ASR_PARTIAL","payload":{"text":"x"}})");
  EXPECT_TRUE(logs.has(log::Level::Warn, "Result receiver dropped"));
}

TEST_F(Dispatcher, OldConnectionCannotChangeTheClient) {
  auto newer = std::make_shared<Connection>();
  client.replace_connection(newer);
  client.set_connection_state(ConnectionState::Connected);
  dispatch(R"({"type":"AUTH_FAILED"})");
  dispatch(R"({"type":"ERROR","payload":{"code":401}})");
  EXPECT_EQ(client.connection_state(), ConnectionState::Connected);
}

}  // namespace
}  // namespace qv::protocol
