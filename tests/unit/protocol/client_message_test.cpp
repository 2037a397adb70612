#include <gtest/gtest.h>

#include "protocol/messages.hpp"

namespace qv::protocol {
namespace {

std::string write(const ClientMessage& m) {
  auto s = serialize_client_message(m);
  EXPECT_TRUE(s.has_value());
  return s.value_or("");
}

TEST(ClientMessage, BareFrameHasOnlyTypeAndTimestamp) {
  EXPECT_EQ(write({ClientMessageType::PING, std::nullopt, 17, std::nullopt}), R"({"type":"PING","timestamp":17})");
  EXPECT_EQ(write({ClientMessageType::PONG, "s1", 0, std::nullopt}),
            R"({"type":"PONG","session_id":"s1","timestamp":0})");
}

TEST(ClientMessage, PayloadAndOptionsKeepTheirKeyOrder) {
  ClientPayload p;
  // Filled in reverse order: the output order must not depend on it.
  p.cursor_context = "ctx";
  p.delivery_success = true;
  p.accepted = false;
  p.last_packet_seq = 9;
  p.round_id = "r1";
  MicOptions o;
  o.realtime_partial = false;
  o.opus_max_frame_ms = 60;
  o.opus_adaptive = true;
  o.opus_bitrate_bps = 24000;
  o.opus_frame_ms = 20;
  o.input_context = "ic";
  o.app_name = "Editor";
  o.voice_mode = "normal";
  o.smart_punctuation = true;
  o.enable_llm = true;
  p.options = o;
  p.sample_rate = 16000;
  p.format = "opus";
  p.language = "auto";
  p.mode = "normal";
  p.timezone = "Europe/Paris";
  p.device_name = "host";
  p.platform = "macos";
  p.client_version = "1.0.0";
  p.token = "t";
  EXPECT_EQ(write({ClientMessageType::START_MIC, "s", 5, p}),
            R"({"type":"START_MIC","session_id":"s","timestamp":5,"payload":{"token":"t","client_version":"1.0.0",)"
            R"("platform":"macos","device_name":"host","timezone":"Europe/Paris","mode":"normal","language":"auto",)"
            R"("format":"opus","sample_rate":16000,"options":{"enable_llm":true,"smart_punctuation":true,)"
            R"("voice_mode":"normal","app_name":"Editor","input_context":"ic","opus_frame_ms":20,)"
            R"("opus_bitrate_bps":24000,"opus_adaptive":true,"opus_max_frame_ms":60,"realtime_partial":false},)"
            R"("round_id":"r1","last_packet_seq":9,"accepted":false,"delivery_success":true,"cursor_context":"ctx"}})");
}

TEST(ClientMessage, StopMicCarriesOnlyThePacketCount) {
  auto before = now_ms();
  auto m = new_stop_mic_message("sess", 0);
  EXPECT_EQ(m.type, ClientMessageType::STOP_MIC);
  EXPECT_EQ(m.session_id, "sess");
  EXPECT_GE(m.timestamp, before);
  ClientPayload only_seq;
  only_seq.last_packet_seq = 0;
  EXPECT_EQ(m.payload, only_seq);
  m.timestamp = 1;
  EXPECT_EQ(write(m), R"({"type":"STOP_MIC","session_id":"sess","timestamp":1,"payload":{"last_packet_seq":0}})");
}

TEST(ClientMessage, InvalidUtf8IsReplacedNotFatal) {
  ClientPayload p;
  p.cursor_context = std::string("a\xff" "b");
  auto s = serialize_client_message({ClientMessageType::CURSOR_CONTEXT_RESULT, std::nullopt, 1, p});
  ASSERT_TRUE(s.has_value());
  EXPECT_NE(s->find("a\xEF\xBF\xBD" "b"), std::string::npos);
}

TEST(NowMs, EpochArithmetic) {
  using namespace std::chrono;
  EXPECT_EQ(epoch_ms(system_clock::time_point{} - seconds(5)), 0u);
  EXPECT_EQ(epoch_ms(system_clock::time_point{} + milliseconds(1500) + microseconds(999)), 1500u);
  EXPECT_GT(now_ms(), 1'600'000'000'000u);
}

}  // namespace
}  // namespace qv::protocol
