// One round through the fake: START_MIC, audio, STOP_MIC, final and refined
// text; busy notices and pushes leave the transcript queue alone.
#include "streaming_fixture.hpp"

namespace qv::protocol {
namespace {

TEST_F(StreamingTest, RoundEndsWithFinalAndRefinedTextAfterAllAudio) {
  test::FakeServiceOptions o;
  o.transcript_on_stop = "round text";
  test::FakeService fake(o);
  auto client = make_client(fake.url(), fast());
  auto results = connect_now(client);
  ASSERT_TRUE(results.has_value());

  ClientPayload start;
  start.round_id = "r7";
  start.format = "opus";
  client.set_expected_round_id("r7");
  ASSERT_TRUE(send_now(client, {ClientMessageType::START_MIC, client.get_active_session_id(), now_ms(), start}));
  ASSERT_TRUE(eventually([&] { return client.server_ready(); }));

  // Audio queued first, STOP_MIC right behind it: the service must see every
  // frame before the STOP_MIC that counts them.
  auto conn = client.connection();
  for (int i = 0; i < 50; ++i) ASSERT_EQ(conn->audio_out->try_push(std::string(60, static_cast<char>(i))), runtime::PushStatus::Ok);
  ASSERT_TRUE(send_now(client, new_stop_mic_message(*client.get_active_session_id(), 50)));
  auto stop = fake.wait_for_text("STOP_MIC", 3s);
  ASSERT_TRUE(stop);
  EXPECT_EQ((*stop)["payload"]["last_packet_seq"], 50);
  int binary_before_stop = 0;
  for (const auto& f : fake.frames()) {
    if (f.binary) ++binary_before_stop;
    else if (f.data.find("STOP_MIC") != std::string::npos) break;
  }
  EXPECT_EQ(binary_before_stop, 50);

  auto final_text = pop(*results, 3s);
  auto refined = pop(*results, 3s);
  ASSERT_TRUE(final_text && refined);
  EXPECT_EQ(final_text->text, "round text");
  EXPECT_TRUE(final_text->is_final);
  EXPECT_EQ(final_text->round_id, "r7");
  EXPECT_TRUE(refined->is_llm_refined);
  EXPECT_FALSE(refined->was_corrected);
  disconnect_now(client);
}

TEST_F(StreamingTest, BusyAndPushesDuringARoundNeverBecomeTranscripts) {
  test::FakeService fake;
  std::mutex m;
  std::vector<std::string> routed;
  auto record = [&](const WebSocketClient&, TranscriptionResult r) {
    std::lock_guard lock(m);
    routed.push_back(*r.asr_event_type + ":" + r.text);
  };
  router->set_handler(Route::ServiceBusy, record);
  router->set_handler(Route::TextDelivery, record);
  router->set_handler(Route::DeviceRememberPrompt, record);
  router->set_handler(Route::CursorContextRequest, record);
  auto client = make_client(fake.url(), fast());
  auto results = connect_now(client);
  ASSERT_TRUE(results.has_value());
  client.set_expected_round_id("r1");

  fake.send_json({{"type", "ERROR"}, {"payload", {{"code", 503}, {"message", "busy now"}, {"round_id", "r1"}}}});
  fake.send_json({{"type", "TEXT_DELIVERY"}, {"payload", {{"refined_text", "pushed"}, {"raw_text", "push"}}}});
  fake.send_json({{"type", "DEVICE_REMEMBER_PROMPT"}, {"payload", {{"device_name", "Desk"}}}});
  fake.send_json({{"type", "REQUEST_CURSOR_CONTEXT"}, {"payload", {{"round_id", "q"}}}});
  fake.send_json({{"type", "ASR_PARTIAL"}, {"payload", {{"text", "spoken"}, {"round_id", "r1"}}}});

  auto r = pop(*results, 3s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "spoken");
  EXPECT_FALSE(pop(*results, 50ms));
  std::lock_guard lock(m);
  EXPECT_EQ(routed, (std::vector<std::string>{"SERVICE_BUSY:busy now", "TEXT_DELIVERY:pushed", "DEVICE_REMEMBER_PROMPT:Desk",
                                              "REQUEST_CURSOR_CONTEXT:"}));
}

TEST_F(StreamingTest, ServicePongUpdatesTheRoundTripEstimate) {
  test::FakeService fake;
  auto client = make_client(fake.url(), fast());
  ASSERT_TRUE(connect_now(client).has_value());
  // A PONG without an earlier probe PING changes nothing but liveness.
  client.set_last_message_instant(std::nullopt);
  fake.send_json({{"type", "PONG"}});
  ASSERT_TRUE(eventually([&] { return client.last_message_instant().has_value(); }));
  EXPECT_FALSE(client.round_trip_ms());

  client.set_last_ping_instant(std::chrono::steady_clock::now() - 100ms);
  fake.send_json({{"type", "PONG"}});
  ASSERT_TRUE(eventually([&] { return client.round_trip_ms().has_value(); }));
  double first = *client.round_trip_ms();
  EXPECT_GE(first, 100.0);
  // A second PONG for the same PING is not measured again.
  client.set_last_message_instant(std::nullopt);
  fake.send_json({{"type", "PONG"}});
  ASSERT_TRUE(eventually([&] { return client.last_message_instant().has_value(); }));
  EXPECT_EQ(*client.round_trip_ms(), first);

  client.set_last_ping_instant(std::chrono::steady_clock::now() - 300ms);
  fake.send_json({{"type", "PONG"}});
  ASSERT_TRUE(eventually([&] { return *client.round_trip_ms() != first; }));
  // 0.8 × previous + 0.2 × a sample that is larger.
  EXPECT_GT(*client.round_trip_ms(), first);
  disconnect_now(client);
}

}  // namespace
}  // namespace qv::protocol
