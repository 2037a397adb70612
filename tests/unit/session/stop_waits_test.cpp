// How long a stop waits for its text, and what it does with the text it has,
// on virtual time: a refinement that never comes, no final at all, STOP_MIC
// that could not be sent, a connection lost after STOP_MIC, an empty final,
// typing that fails, a voice translation that fails or throws.
#include "recording_rig.hpp"
#include "session/round_link.hpp"

namespace qv::session {
namespace {

class StopWaits;

struct StopWaitCase {
  const char* id;
  bool correction;
  // What the service sends, by virtual milliseconds since the stop began.
  std::function<void(StopWaits&, int)> service;
  // Set up after the start, before the stop.
  std::function<void(StopWaits&)> arrange;
  std::string text;  // answered, and carried by recording_stopped
  bool typed;        // else offered for copying (a non-empty text) or nothing
  int min_ms, max_ms;
  const char* log;    // why the stop stopped waiting, or what it did instead
  const char* event;  // an event the stop must emit ("" for none)
  const char* error = "";  // the error shown to the user ("" for none)
};
void PrintTo(const StopWaitCase& c, std::ostream* os) { *os << c.id; }

class StopWaits : public RecordingFlowTest, public ::testing::WithParamInterface<StopWaitCase> {
 public:
  std::atomic<bool> translation_called{false};
  ::qv::test::LogCapture logs;
};

void send(StopWaits& f, int at, int now, std::string text, bool is_final, bool refined) {
  if (now == at) f.deliver(std::move(text), is_final, refined);
}

// The round's connection goes at `at`: `lose` leaves it closed, replaced or
// with its token withdrawn.
void lose_connection(StopWaits& f, int at, int now, void (*lose)(const protocol::WebSocketClient&)) {
  if (now != at) return;
  auto c = f.app.streaming_client.get();
  ASSERT_TRUE(c && c->connection());
  lose(*c);
}
void closed(const protocol::WebSocketClient& c) { c.connection()->connected = false; }
void token_withdrawn(const protocol::WebSocketClient& c) { c.connection()->token_rejected.set({}); }
void reconnected(const protocol::WebSocketClient& c) {
  auto fresh = std::make_shared<protocol::Connection>();
  fresh->connected = true;
  c.replace_connection(fresh);
}
constexpr const char* kLost = "Connection of the round lost while waiting for final transcription";
// A partial text at 50 ms, then the connection goes at 100 ms.
std::function<void(StopWaits&, int)> partial_then_lost(void (*lose)(const protocol::WebSocketClient&)) {
  return [lose](StopWaits& f, int t) {
    send(f, 50, t, "half a sen", false, false);
    lose_connection(f, 100, t, lose);
  };
}

// The final "hola" with a voice translation pending, answered by `answer`.
using Translation = std::expected<std::string, std::string>;
void translated_hola(StopWaits& f, int t) {
  send(f, 100, t, "hola", true, true);
  f.let_translation_answer(f.translation_called);
}
void translate_with(StopWaits& f, std::function<Translation()> answer) {
  f.deps.api_base_url = [] { return std::string("http://127.0.0.1:9"); };
  f.deps.call_text_process_api = [&f, answer](const rest::TextProcessRequest&) {
    f.translation_called = true;
    return answer();
  };
  f.app.set_pending_post_action(state::PostAction::TranslateToTargetLanguage);
}

const StopWaitCase kStopWaitCases[] = {
    {"RefinementNeverArrivesTheAsrTextAfterFiveSeconds", true,
     [](StopWaits& f, int t) { send(f, 1000, t, "hello there", true, false); }, nullptr, "hello there", true, 6000,
     6200, "LLM correction didn't arrive within 5000ms of ASR final, using ASR text", ""},
    {"NoFinalWithCorrectionWaitsFifteenSeconds", true,
     [](StopWaits& f, int t) { send(f, 500, t, "partial words", false, false); }, nullptr, "partial words", true,
     15000, 15200, "[TIMING] Timed out after", ""},
    {"NoFinalWithoutCorrectionWaitsTenSeconds", false,
     [](StopWaits& f, int t) { send(f, 500, t, "partial words", false, false); }, nullptr, "partial words", true,
     10000, 10200, "[TIMING] Timed out after", ""},
    {"StopMicUnsentAfterAudioGivesTheGraceWait", true,
     [](StopWaits& f, int t) { send(f, 100, t, "half a sen", false, false); },
     [](StopWaits& f) { f.streaming.send_error = AppError(ProtocolError::connection_closed()); }, "half a sen", true,
     2000, 2200, "No final result during 2s grace period; using current state text", ""},
    // STOP_MIC goes out at 70 ms; nothing can come once its connection is gone.
    {"ConnectionClosedAfterStopMicEndsTheWait", true, partial_then_lost(closed), nullptr, "half a sen", true, 100,
     300, kLost, ""},
    {"TokenWithdrawnAfterStopMicEndsTheWait", true, partial_then_lost(token_withdrawn), nullptr, "half a sen", true,
     100, 300, kLost, ""},
    {"ReconnectAfterStopMicEndsTheWait", false, partial_then_lost(reconnected), nullptr, "half a sen", true, 100, 300,
     kLost, ""},
    {"AsrFinalThenConnectionLostSkipsTheRefinementWait", true,
     [](StopWaits& f, int t) {
       send(f, 100, t, "hello there", true, false);
       lose_connection(f, 200, t, closed);
     },
     nullptr, "hello there", true, 200, 400, kLost, ""},
    {"EmptyFinalEndsWithoutTyping", true, [](StopWaits& f, int t) { send(f, 300, t, "", true, false); }, nullptr, "",
     false, 300, 450, "Final transcription is empty, finishing stop without extra wait", ""},
    {"FailedTypingOffersTheTextForCopying", true,
     [](StopWaits& f, int t) { send(f, 100, t, "kept text", true, true); },
     [](StopWaits& f) { f.desktop.inject_error = AppError::system("typing refused"); }, "kept text", false, 100, 450,
     "Injection failed, emitting text_copy_fallback (9 chars)", "text_copy_fallback"},
    {"FailedTranslationTypesTheTranscript", true, translated_hola,
     [](StopWaits& f) { translate_with(f, [] { return std::unexpected(std::string("service down")); }); }, "hola",
     true, 100, 450, "Voice translation failed: service down", "text_process_failed", "语音翻译失败：service down"},
    {"TranslationThatThrowsTypesTheTranscript", true, translated_hola,
     [](StopWaits& f) { translate_with(f, []() -> Translation { throw std::runtime_error("body not serialisable"); }); },
     "hola", true, 100, 450, "Voice translation failed: body not serialisable", "text_process_failed",
     "语音翻译失败：body not serialisable"},
};

TEST_P(StopWaits, WaitAndDelivery) {
  const StopWaitCase& c = GetParam();
  auto s = app.read_settings();
  s.enable_correction = c.correction;
  app.store_settings(s);
  ASSERT_TRUE(start());
  mark_audio_sent(4);
  if (c.arrange) c.arrange(*this);
  on_tick = [&](int t) { c.service(*this, t); };

  const auto began = clock.now_steady();
  EXPECT_EQ(stop(), c.text);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now_steady() - began).count();
  EXPECT_GE(took, c.min_ms);
  EXPECT_LE(took, c.max_ms);
  EXPECT_TRUE(logs.contains(c.log)) << c.log;
  EXPECT_EQ(desktop.typed, c.typed ? std::vector<std::string>{c.text} : std::vector<std::string>{});
  const auto n = names();
  const bool copied = std::find(n.begin(), n.end(), "text_copy_fallback") != n.end();
  EXPECT_EQ(copied, !c.typed && !c.text.empty());
  if (*c.event) {
    EXPECT_NE(std::find(n.begin(), n.end(), c.event), n.end()) << c.event;
  }
  EXPECT_EQ(app.error.get(), *c.error ? std::optional<std::string>(c.error) : std::nullopt);
  EXPECT_EQ(sink.events().back().name, "recording_stopped");
  EXPECT_EQ(sink.events().back().payload, c.text);
  expect_all_released();
}

TEST(RoundLink, GoneOnceLostAndEveryResultHandedOn) {
  struct Case {
    RoundLinkView v;
    bool gone;
  } cases[] = {
      {{true, true, true, false, 0}, false},   // open: the final may still come
      {{true, true, false, false, 0}, true},   // closed or cut
      {{true, false, true, false, 0}, true},   // replaced by a reconnect or disconnected
      {{true, true, true, true, 0}, true},     // token withdrawn
      {{false, false, false, false, 0}, true}, // no connection at all
      {{true, true, false, false, 2}, false},  // closed, but results still to apply
      {{true, true, true, true, 1}, false},
  };
  for (const auto& c : cases) {
    const auto& v = c.v;
    EXPECT_EQ(round_connection_gone(v), c.gone) << v.present << v.current << v.connected << v.token_withdrawn << " "
                                                << v.results_pending;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StopWaits, ::testing::ValuesIn(kStopWaitCases),
                         [](const ::testing::TestParamInfo<StopWaitCase>& i) { return std::string(i.param.id); });

}  // namespace
}  // namespace qv::session
