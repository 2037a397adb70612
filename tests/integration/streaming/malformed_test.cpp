// Hostile and broken frames from the service: logged without secrets,
// skipped, and the connection carries on.
#include "streaming_fixture.hpp"

namespace qv::protocol {
namespace {

TEST_F(StreamingTest, MalformedFramesAreLoggedAndSkipped) {
  test::FakeService fake;
  auto client = make_client(fake.url(), fast());
  auto results = connect_now(client);
  ASSERT_TRUE(results.has_value());

  const std::vector<std::string> bad = {
      "not json at all",
      R"({"type":"NO_SUCH_KIND"})",
      R"({"payload":{"text":"no type"}})",
      R"({"type":"ASR_PARTIAL","payload":{"delta":"a","delta_text":"b"}})",
      R"({"type":"ASR_PARTIAL","timestamp":-5})",
      R"({"type":"ERROR","payload":{"code":2147483648}})",
      R"({"type":"AUTH_SUCCESS","payload":{"token":"srv-SECRET-1"}, broken)",
      R"({"type":"PING","type":"PONG"})",
  };
  for (const auto& f : bad) fake.send_text(f);
  // Oversize: valid JSON, but far above the 1 MiB limit.
  fake.send_text(json{{"type", "ASR_PARTIAL"}, {"payload", {{"text", std::string(2 << 20, 'x')}}}}.dump());
  fake.send_binary(std::string("\x01\x02\x03", 3));
  fake.send_json({{"type", "ASR_PARTIAL"}, {"payload", {{"text", "after"}}}});

  auto r = pop(*results, 5s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "after");
  EXPECT_FALSE(pop(*results, 50ms));

  int parse_warnings = 0;
  for (const auto& rec : logs.records()) {
    if (rec.level == log::Level::Warn && rec.message.starts_with("Failed to parse server message: ")) ++parse_warnings;
    EXPECT_EQ(rec.message.find("SECRET"), std::string::npos) << rec.message;
  }
  EXPECT_EQ(parse_warnings, static_cast<int>(bad.size()));
  EXPECT_TRUE(logs.contains(fmt::format("(len={})", bad[0].size())));
  EXPECT_TRUE(logs.has(log::Level::Warn, fmt::format("Skipping oversize message ({} bytes)",
                                                     json{{"type", "ASR_PARTIAL"}, {"payload", {{"text", std::string(2 << 20, 'x')}}}}.dump().size())));
  EXPECT_TRUE(logs.contains("Received binary message: 3 bytes"));
  EXPECT_TRUE(client.connected());
  EXPECT_EQ(client.connection_state(), state::ConnectionState::Connected);
  disconnect_now(client);
}

// The WebSocket protocol requires text frames to be UTF-8 and the connection
// to fail otherwise (close 1007): the client logs it and ends cleanly.
TEST_F(StreamingTest, InvalidUtf8EndsTheConnectionCleanly) {
  test::FakeService fake;
  auto client = make_client(fake.url(), fast());
  auto results = connect_now(client);
  ASSERT_TRUE(results.has_value());
  fake.send_text("{\"type\":\"PING\",\"session_id\":\"\xff\xfe\"}");
  EXPECT_TRUE(eventually([&] { return results->is_closed(); }));
  EXPECT_TRUE(logs.contains("WebSocket error: "));
  EXPECT_EQ(client.connection_state(), state::ConnectionState::Disconnected);
  EXPECT_TRUE(fake.wait_for_close(2s));
}

TEST_F(StreamingTest, DebugPreviewsNeverShowCredentialsOrDictation) {
  test::FakeService fake;
  auto client = make_client(fake.url(), fast());
  auto results = connect_now(client);
  ASSERT_TRUE(results.has_value());
  fake.send_json({{"type", "ASR_PARTIAL"}, {"payload", {{"text", "dictated SECRET words"}, {"note", "Bearer x"}}}});
  fake.send_json({{"type", "ASR_PARTIAL"}, {"payload", {{"text", "more SECRET words"}}}});
  ASSERT_TRUE(pop(*results, 3s));
  ASSERT_TRUE(pop(*results, 3s));
  EXPECT_TRUE(logs.contains("Received text message: [REDACTED, len="));
  EXPECT_TRUE(logs.contains(R"(Received text message: {"payload":{"text":"[len=17]"},"type":"ASR_PARTIAL"})"));
  EXPECT_TRUE(logs.contains(R"(Sending text message: [AUTH payload redacted, len=)"));
  EXPECT_FALSE(logs_mention_secret());
  disconnect_now(client);
}

}  // namespace
}  // namespace qv::protocol
