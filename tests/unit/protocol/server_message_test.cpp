#include <gtest/gtest.h>

#include "protocol/messages.hpp"

namespace qv::protocol {
namespace {

struct ParseCase {
  const char* name;
  const char* frame;
  bool ok;
};

class ServerParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ServerParse, AcceptsExactlyTheFormat) {
  auto r = parse_server_message(GetParam().frame);
  EXPECT_EQ(r.has_value(), GetParam().ok) << (r ? "parsed" : r.error());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerParse,
    ::testing::Values(
        ParseCase{"plain_type", R"({"type":"PING"})", true},
        ParseCase{"object_type", R"({"type":{"PING":null}})", true},
        ParseCase{"object_type_with_value", R"({"type":{"PING":1}})", false},
        ParseCase{"object_type_two_keys", R"({"type":{"PING":null,"PONG":null}})", false},
        ParseCase{"unknown_type", R"({"type":"HELLO"})", false},
        ParseCase{"missing_type", R"({"session_id":"a"})", false},
        ParseCase{"null_type", R"({"type":null})", false},
        ParseCase{"not_object", R"(["PING"])", false},
        ParseCase{"bad_json", R"({"type":"PING")", false},
        ParseCase{"empty", "", false},
        ParseCase{"invalid_utf8", "{\"type\":\"PING\",\"session_id\":\"\xff\"}", false},
        ParseCase{"unknown_keys_skipped", R"({"type":"PING","x":{"y":[1,2]},"payload":{"zzz":-1.5}})", true},
        ParseCase{"duplicate_top_key", R"({"type":"PING","type":"PONG"})", false},
        ParseCase{"duplicate_payload_key", R"({"type":"ASR_PARTIAL","payload":{"text":"a","text":"b"}})", false},
        ParseCase{"duplicate_inside_entities_allowed", R"({"type":"LLM_REFINED","payload":{"entities":{"a":{"b":1,"b":2}}}})", true},
        ParseCase{"delta_and_delta_text", R"({"type":"ASR_PARTIAL","payload":{"delta":"a","delta_text":"b"}})", false},
        ParseCase{"unstable_and_unstable_text", R"({"type":"ASR_PARTIAL","payload":{"unstable":"a","unstable_text":"b"}})", false},
        ParseCase{"timestamp_negative", R"({"type":"PING","timestamp":-5})", false},
        ParseCase{"timestamp_fraction", R"({"type":"PING","timestamp":1.5})", false},
        ParseCase{"timestamp_too_big", R"({"type":"PING","timestamp":18446744073709551616})", false},
        ParseCase{"timestamp_max", R"({"type":"PING","timestamp":18446744073709551615})", true},
        ParseCase{"timestamp_null", R"({"type":"PING","timestamp":null})", true},
        ParseCase{"timestamp_string", R"({"type":"PING","timestamp":"5"})", false},
        ParseCase{"code_min", R"({"type":"ERROR","payload":{"code":-2147483648}})", true},
        ParseCase{"code_too_big", R"({"type":"ERROR","payload":{"code":2147483648}})", false},
        ParseCase{"code_fraction", R"({"type":"ERROR","payload":{"code":503.0}})", false},
        ParseCase{"session_number", R"({"type":"PING","session_id":5})", false},
        ParseCase{"payload_string", R"({"type":"PING","payload":"x"})", false},
        ParseCase{"payload_null", R"({"type":"PING","payload":null})", true},
        ParseCase{"is_final_string", R"({"type":"ASR_PARTIAL","payload":{"is_final":"true"}})", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServerParse, FillsEveryField) {
  auto m = parse_server_message(
      R"({"type":{"ASR_PARTIAL":null},"session_id":"s","timestamp":42,"payload":{"text":"hi","is_final":true,)"
      R"("duration":7,"round_id":"r","event_type":"e","delta":"d","unstable":"u","delta_is_rewrite":false,)"
      R"("raw_text":"raw","refined_text":"ref","entities":[1,{"k":"v"}],"latency_ms":3,"code":-1,"message":"m",)"
      R"("device_id":"dev","source_platform":"ios","device_name":"phone","platform":"android"}})");
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->type, ServerMessageType::ASR_PARTIAL);
  EXPECT_EQ(m->session_id, "s");
  EXPECT_EQ(m->timestamp, 42u);
  const auto& p = *m->payload;
  EXPECT_EQ(p.delta_text, "d");
  EXPECT_EQ(p.unstable_text, "u");
  EXPECT_EQ(p.entities, nlohmann::json::parse(R"([1,{"k":"v"}])"));
  EXPECT_EQ(p.code, -1);
  EXPECT_EQ(p.platform, "android");
  // Written back with the canonical names.
  auto back = server_payload_to_json(p).dump();
  EXPECT_NE(back.find(R"("delta_text":"d")"), std::string::npos);
  EXPECT_EQ(back.find(R"("delta":)"), std::string::npos);
}

TEST(ServerParse, NullsMeanAbsent) {
  auto m = parse_server_message(R"({"type":"PING","session_id":null,"payload":{"text":null}})");
  ASSERT_TRUE(m.has_value());
  EXPECT_FALSE(m->session_id);
  EXPECT_FALSE(m->payload->text);
  EXPECT_EQ(server_payload_to_json(*m->payload).dump(), "{}");
}

TEST(ServerParse, ErrorTextNeverQuotesTheFrame) {
  auto m = parse_server_message(R"({"type":"AUTH","payload":{"token":sekrit-token}})");
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().find("sekrit"), std::string::npos) << m.error();
  EXPECT_NE(m.error().find("parse error"), std::string::npos) << m.error();
}

// ---- Results ----

ServerMessage parse(const char* frame) {
  auto m = parse_server_message(frame);
  EXPECT_TRUE(m.has_value()) << frame;
  return m.value_or(ServerMessage{});
}

struct FinalCase {
  const char* payload;
  bool is_final;
};

class PartialFinality : public ::testing::TestWithParam<FinalCase> {};

TEST_P(PartialFinality, FollowsFlagThenEventType) {
  auto frame = std::string(R"({"type":"ASR_PARTIAL","payload":)") + GetParam().payload + "}";
  auto r = transcription_result_from_message(parse(frame.c_str()));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->is_final, GetParam().is_final) << GetParam().payload;
}

INSTANTIATE_TEST_SUITE_P(Table, PartialFinality,
                         ::testing::Values(FinalCase{R"({"event_type":"  final \t"})", true},
                                           FinalCase{R"({"event_type":"event_type_flushed"})", true},
                                           FinalCase{R"({"event_type":"EVENT_TYPE_FINAL"})", true},
                                           FinalCase{R"({"event_type":"Flushed"})", true},
                                           FinalCase{R"({"event_type":"EVENT_TYPE_PARTIAL"})", false},
                                           FinalCase{R"({"event_type":"FINALLY"})", false},
                                           FinalCase{R"({})", false},
                                           FinalCase{R"({"is_final":false,"event_type":"FINAL"})", false},
                                           FinalCase{R"({"is_final":true,"event_type":"PARTIAL"})", true}));

TEST(Results, PartialCarriesDeltasAndCommonFields) {
  auto r = transcription_result_from_message(parse(
      R"({"type":"ASR_PARTIAL","session_id":"s","timestamp":9,"payload":{"text":"ab","round_id":"r",)"
      R"("event_type":"x","delta":"b","unstable_text":"c","delta_is_rewrite":true}})"));
  ASSERT_TRUE(r);
  TranscriptionResult want;
  want.session_id = "s";
  want.round_id = "r";
  want.text = "ab";
  want.asr_event_type = "x";
  want.delta_text = "b";
  want.unstable_text = "c";
  want.delta_is_rewrite = true;
  want.confidence = 0.9f;
  want.timestamp_ms = 9;
  EXPECT_EQ(*r, want);
}

TEST(Results, OnlyPartialAndRefinedWithPayloadConvert) {
  EXPECT_FALSE(transcription_result_from_message(parse(R"({"type":"ASR_PARTIAL"})")));
  EXPECT_FALSE(transcription_result_from_message(parse(R"({"type":"LLM_REFINED"})")));
  EXPECT_FALSE(transcription_result_from_message(parse(R"({"type":"TEXT_DELIVERY","payload":{"refined_text":"x"}})")));
  auto no_ts = transcription_result_from_message(parse(R"({"type":"ASR_PARTIAL","payload":{}})"));
  ASSERT_TRUE(no_ts);
  EXPECT_EQ(no_ts->text, "");
  EXPECT_GT(no_ts->timestamp_ms, 1'600'000'000'000u);  // now_ms when the frame has none
}

struct RefinedCase {
  const char* payload;
  bool is_final;
  bool was_corrected;
};

class Refined : public ::testing::TestWithParam<RefinedCase> {};

TEST_P(Refined, FinalAndCorrection) {
  auto frame = std::string(R"({"type":"LLM_REFINED","payload":)") + GetParam().payload + "}";
  auto r = transcription_result_from_message(parse(frame.c_str()));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_llm_refined);
  EXPECT_FLOAT_EQ(r->confidence, 0.95f);
  EXPECT_EQ(r->is_final, GetParam().is_final);
  EXPECT_EQ(r->was_corrected, GetParam().was_corrected);
}

INSTANTIATE_TEST_SUITE_P(Table, Refined,
                         ::testing::Values(RefinedCase{R"({"raw_text":"a","refined_text":"a"})", true, false},
                                           RefinedCase{R"({"raw_text":"a","refined_text":"A"})", true, true},
                                           RefinedCase{R"({"refined_text":"A","is_final":false})", false, true},
                                           RefinedCase{R"({"raw_text":"a"})", true, true},
                                           RefinedCase{R"({})", true, false}));

TEST(Results, OtherKindsUseTheirFallbacks) {
  auto busy = service_busy_result(parse(R"({"type":"ERROR","payload":{"code":503}})"));
  EXPECT_EQ(busy.text, "Unknown error");
  EXPECT_EQ(busy.asr_event_type, "SERVICE_BUSY");
  EXPECT_FALSE(busy.is_final);
  EXPECT_EQ(busy.confidence, 0.0f);

  EXPECT_FALSE(text_delivery_result(parse(R"({"type":"TEXT_DELIVERY","payload":{"refined_text":""}})")));
  EXPECT_FALSE(text_delivery_result(parse(R"({"type":"TEXT_DELIVERY"})")));
  auto delivery = text_delivery_result(parse(R"({"type":"TEXT_DELIVERY","payload":{"refined_text":"x","round_id":"r"}})"));
  ASSERT_TRUE(delivery);
  EXPECT_TRUE(delivery->is_final && delivery->is_llm_refined);
  EXPECT_FALSE(delivery->was_corrected);  // no raw text
  EXPECT_EQ(delivery->round_id, "r");

  auto prompt = device_remember_prompt_result(parse(R"({"type":"DEVICE_REMEMBER_PROMPT"})"));
  EXPECT_EQ(prompt.text, "");
  EXPECT_EQ(prompt.delta_text, "");
  EXPECT_FALSE(prompt.round_id);

  auto cursor = cursor_context_request_result(parse(R"({"type":"REQUEST_CURSOR_CONTEXT","session_id":"s"})"));
  EXPECT_EQ(cursor.round_id, "");
  EXPECT_EQ(cursor.session_id, "s");
  EXPECT_EQ(cursor.asr_event_type, "REQUEST_CURSOR_CONTEXT");
}

TEST(Results, JsonHasAllFifteenKeysInOrder) {
  TranscriptionResult r;
  r.text = "t";
  r.confidence = 0.9f;
  r.timestamp_ms = 3;
  EXPECT_EQ(transcription_result_to_json(r).dump(),
            R"({"session_id":null,"round_id":null,"text":"t","asr_event_type":null,"delta_text":null,)"
            R"("unstable_text":null,"delta_is_rewrite":null,"committed_text":null,"preview_text":null,)"
            R"("is_llm_refined":false,"is_final":false,"was_corrected":false,"original_text":null,)"
            R"("confidence":0.9,"timestamp_ms":3})");
  r.confidence = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(transcription_result_to_json(r)["confidence"].is_null());
  r.confidence = 0.95f;
  EXPECT_EQ(transcription_result_to_json(r)["confidence"].dump(), "0.95");
}

}  // namespace
}  // namespace qv::protocol
