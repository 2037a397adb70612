#include "session/transcription_handler.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "recording_sink.hpp"
#include "runtime/virtual_clock.hpp"
#include "support/log_capture.hpp"

namespace qv::session {
namespace {

using state::RecordingState;
using test::RecordingSink;

TranscriptionResult partial(std::string text, std::optional<std::string> round = "round-1") {
  TranscriptionResult r;
  r.session_id = "sid-1";
  r.round_id = std::move(round);
  r.text = std::move(text);
  r.asr_event_type = "PARTIAL";
  r.confidence = 0.95f;
  r.timestamp_ms = 1234;
  return r;
}

class TranscriptionHandlerTest : public ::testing::Test {
 protected:
  TranscriptionHandlerTest() {
    set_mode(config::VoiceInputAnimationMode::MultiLine);
    session = ctl.claim_start().session;
    ctl.arm_round(session, "round-1");
  }
  void set_mode(config::VoiceInputAnimationMode m) {
    auto s = app.read_settings();
    s.voice_input_animation_mode = m;
    app.store_settings(s);
  }
  ResultOutcome handle(const TranscriptionResult& r) { return handle_transcription_result(deps, r); }

  runtime::VirtualClock clock;
  state::AppState app{clock};
  SessionController ctl{app};
  RecordingSink sink;
  std::optional<std::string> client_sid = "sid-1";
  std::vector<std::string> pushes;
  TranscriptionHandlerDeps deps{app, ctl, sink, [this] { return client_sid; },
                                [this](const TranscriptionResult& r) { pushes.push_back(*r.asr_event_type); }};
  SessionId session = 0;
};

TEST_F(TranscriptionHandlerTest, EventCarriesTheAccumulatedTranscriptWithAllFifteenKeys) {
  auto first = partial("hello");
  EXPECT_EQ(handle(first), ResultOutcome::Emitted);
  auto second = partial("");
  second.delta_text = " world";
  second.unstable_text = " again";
  EXPECT_EQ(handle(second), ResultOutcome::Emitted);

  auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].name, "transcription");
  const auto& p = events[1].payload;
  std::vector<std::string> keys;
  for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"session_id", "round_id", "text", "asr_event_type", "delta_text",
                                            "unstable_text", "delta_is_rewrite", "committed_text", "preview_text",
                                            "is_llm_refined", "is_final", "was_corrected", "original_text",
                                            "confidence", "timestamp_ms"}));
  EXPECT_EQ(p["text"], "hello world again");
  EXPECT_EQ(p["committed_text"], "hello world");
  EXPECT_EQ(p["preview_text"], "again");
  EXPECT_EQ(p["is_final"], false);
  EXPECT_EQ(p["delta_text"], " world") << "other fields are the result's own";
  EXPECT_EQ(p["confidence"], 0.95);
  EXPECT_EQ(p["timestamp_ms"], 1234);
  // Empty buffers are texts, never null.
  EXPECT_EQ(events[0].payload["preview_text"], "");
}

TEST_F(TranscriptionHandlerTest, StatusOnlyFillsTheBuffersButEmitsNothing) {
  set_mode(config::VoiceInputAnimationMode::StatusOnly);
  EXPECT_EQ(handle(partial("hello")), ResultOutcome::Suppressed);
  auto fin = partial("hello there");
  fin.asr_event_type = "FINAL";
  EXPECT_EQ(handle(fin), ResultOutcome::Suppressed);
  EXPECT_TRUE(sink.events().empty());
  EXPECT_EQ(app.transcription_text.get(), "hello there");
  EXPECT_TRUE(app.is_final.get());
}

TEST_F(TranscriptionHandlerTest, ResultsOfOtherSessionsRoundsOrOutsideTheRecordingChangeNothing) {
  app.transcription_text.set("kept");
  auto other_session = partial("stale");
  other_session.session_id = "sid-0";
  EXPECT_EQ(handle(other_session), ResultOutcome::StaleSession);

  EXPECT_EQ(handle(partial("stale", "round-0")), ResultOutcome::StaleRound);
  EXPECT_EQ(app.transcription_text.get(), "kept");

  ASSERT_TRUE(ctl.end_session(session, EndReason::Discarded));
  EXPECT_EQ(handle(partial("late", "round-1")), ResultOutcome::StaleRound) << "round of a discarded session";
  EXPECT_EQ(handle(partial("late", std::nullopt)), ResultOutcome::OutsideLifecycle);
  EXPECT_EQ(app.transcription_text.get(), "");
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(TranscriptionHandlerTest, ResultsWithoutSessionOrWithoutPublishedClientPass) {
  auto untagged = partial("a");
  untagged.session_id.reset();
  EXPECT_EQ(handle(untagged), ResultOutcome::Emitted);
  client_sid.reset();
  auto other = partial("b");
  other.session_id = "sid-9";
  EXPECT_EQ(handle(other), ResultOutcome::Emitted);
}

TEST_F(TranscriptionHandlerTest, ServicePushesNeverBecomeTranscript) {
  app.transcription_text.set("spoken");
  for (const char* kind : {"SERVICE_BUSY", "TEXT_DELIVERY", "DEVICE_REMEMBER_PROMPT", "REQUEST_CURSOR_CONTEXT"}) {
    auto r = partial("pushed text");
    r.asr_event_type = kind;
    r.is_final = true;
    r.is_llm_refined = true;
    EXPECT_EQ(handle(r), ResultOutcome::Push) << kind;
  }
  EXPECT_EQ(app.transcription_text.get(), "spoken");
  EXPECT_FALSE(app.is_final.get());
  EXPECT_EQ(pushes.size(), 4u);
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(TranscriptionHandlerTest, DictatedTextIsLoggedByLengthOnly) {
  qv::test::LogCapture logs;
  handle(partial("secret words"));
  EXPECT_TRUE(logs.contains("text_len=12"));
  EXPECT_FALSE(logs.contains("secret words"));
}

TEST_F(TranscriptionHandlerTest, PersistentHandlerLogsItsOwnLinesAndTheTextByLengthOnly) {
  qv::test::LogCapture logs;
  auto handle_persistent = [&](const TranscriptionResult& r) {
    return handle_transcription_result(deps, r, HandlerKind::Persistent);
  };
  EXPECT_EQ(handle_persistent(partial("secret words")), ResultOutcome::Emitted);
  auto other_session = partial("x");
  other_session.session_id = "sid-0";
  EXPECT_EQ(handle_persistent(other_session), ResultOutcome::StaleSession);
  set_mode(config::VoiceInputAnimationMode::StatusOnly);
  EXPECT_EQ(handle_persistent(partial("more")), ResultOutcome::Suppressed);
  ASSERT_TRUE(ctl.end_session(session, EndReason::Stopped));
  EXPECT_EQ(handle_persistent(partial("late", std::nullopt)), ResultOutcome::OutsideLifecycle);

  for (const char* line : {
           "Received transcription from persistent connection: [len=12] (is_final=false, was_corrected=false)",
           "Persistent WS: ignoring stale session transcription (result_sid=sid-0, active_sid=sid-1)",
           "Persistent WS: realtime transcription disabled; suppressing event (is_final=false, was_corrected=false)",
           "Persistent WS: dropped stale transcription (is_final=false, was_corrected=false)",
       })
    EXPECT_TRUE(logs.contains(line)) << line;
  EXPECT_FALSE(logs.contains("secret words"));
  EXPECT_FALSE(logs.contains("Ignoring transcription"));
}

TEST_F(TranscriptionHandlerTest, LoopSurvivesBetweenRecordingsAndEndsWhenTheQueueCloses) {
  qv::test::LogCapture logs;
  boost::asio::io_context io;
  runtime::BoundedQueue<TranscriptionResult> queue(64);
  transcription_handler_task(io.get_executor(), deps, queue);

  ASSERT_EQ(queue.try_push(partial("one")), runtime::PushStatus::Ok);
  io.run_for(std::chrono::milliseconds(50));
  EXPECT_EQ(app.transcription_text.get(), "one");
  ASSERT_TRUE(ctl.end_session(session, EndReason::Stopped));
  auto next = ctl.claim_start().session;
  ASSERT_TRUE(ctl.arm_round(next, "round-2"));
  ASSERT_EQ(queue.try_push(partial("two", "round-2")), runtime::PushStatus::Ok);
  io.restart();
  io.run_for(std::chrono::milliseconds(50));
  EXPECT_EQ(logs.count("Transcription handler ended"), 0);
  EXPECT_EQ(app.transcription_text.get(), "two");

  queue.close();
  io.restart();
  io.run_for(std::chrono::seconds(2));
  EXPECT_EQ(sink.events().size(), 2u);
  EXPECT_EQ(logs.count("Transcription handler started"), 1);
  EXPECT_EQ(logs.count("Transcription handler ended"), 1);
}

}  // namespace
}  // namespace qv::session
