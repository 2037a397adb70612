#include "state/app_state.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/websocket_client.hpp"
#include "runtime/virtual_clock.hpp"
#include "state/managed_state.hpp"
#include "state/text_join.hpp"
#include "support/log_capture.hpp"

namespace qv::state {
namespace {

using O = std::optional<std::string>;

struct Update {
  std::string text;
  bool is_final = false;
  bool was_corrected = false;
  bool llm = false;
  O event;
  O delta;
  O unstable;
  bool rewrite = false;
};

Update partial(std::string text, O delta = {}, O unstable = {}, bool rewrite = false) {
  return {std::move(text), false, false, false, O("PARTIAL"), std::move(delta), std::move(unstable), rewrite};
}

// A result with an explicit event type (or none) and final flag.
Update typed(std::string text, bool is_final, O event, O unstable = {}) {
  return {std::move(text), is_final, false, false, std::move(event), {}, std::move(unstable), false};
}

Update refined(std::string text, bool is_final, bool was_corrected) {
  return {std::move(text), is_final, was_corrected, true, {}, {}, {}, false};
}

struct Buffers {
  std::string transcription, committed, preview;
  bool is_final = false;
  bool llm_refined = false;
};

struct Case {
  const char* name;
  RecordingState state;
  std::vector<Update> updates;
  std::vector<bool> applied;
  Buffers expect;
};

bool apply(AppState& s, const Update& u) {
  return s.apply_transcription_update(u.text, u.is_final, u.was_corrected, u.llm, u.event, u.delta, u.unstable,
                                      u.rewrite);
}

TEST(AppState, TranscriptionUpdatesFollowTheRules) {
  const Update final_hello = typed(" hello world ", false, O(" final "));
  const Case cases[] = {
      {"partial text", RecordingState::Recording, {partial("hello")}, {true}, {"hello", "hello", "", false}},
      {"delta keeps the word boundary", RecordingState::Recording,
       {partial("hello"), partial("", O(" world"))}, {true, true}, {"hello world", "hello world", "", false}},
      {"delta without blank is glued", RecordingState::Recording,
       {partial("hello"), partial("", O("world"))}, {true, true}, {"helloworld", "helloworld", "", false}},
      {"CJK delta is glued", RecordingState::Recording,
       {partial("你好"), partial("", O(" 世界"))}, {true, true}, {"你好世界", "你好世界", "", false}},
      {"Latin after CJK is glued", RecordingState::Recording,
       {partial("你好"), partial("", O(" ok"))}, {true, true}, {"你好ok", "你好ok", "", false}},
      {"unstable text is previewed", RecordingState::Locked,
       {partial("hello"), partial("", {}, O("wor"))}, {true, true}, {"hellowor", "hello", "wor", false}},
      {"unstable text with blank", RecordingState::Recording,
       {partial("hello"), partial("", {}, O(" wor"))}, {true, true}, {"hello wor", "hello", "wor", false}},
      {"nothing to show", RecordingState::Recording,
       {partial("hello"), partial("")}, {true, false}, {"hello", "hello", "", false}},
      {"rewrite with empty delta and text still applies", RecordingState::Recording,
       {partial("hello"), partial("", {}, {}, true)}, {true, true}, {"hello", "hello", "", false}},
      {"delta rewrite replaces", RecordingState::Recording,
       {partial("hello"), partial("", O(" bye"), {}, true)}, {true, true}, {"bye", "bye", "", false}},
      {"text with delta joins the delta", RecordingState::Recording,
       {partial("hello"), partial("ignored", O(" there"))}, {true, true}, {"hello there", "hello there", "", false}},
      {"final (lower case, blanks) then partial ignored", RecordingState::Processing,
       {partial("hel", {}, O("lo")), final_hello, partial("more")}, {true, true, false},
       {"hello world", "hello world", "", true}},
      {"final with empty text keeps committed", RecordingState::Recording,
       {partial("hello", {}, O("x")), typed("", false, O("EVENT_TYPE_FLUSHED"))}, {true, true},
       {"hello", "hello", "", true}},
      {"unknown type with final flag is final", RecordingState::Recording,
       {typed("done", true, O("SOMETHING"))}, {true}, {"done", "done", "", true}},
      {"unknown type without final flag is partial", RecordingState::Recording,
       {typed("part", false, O("SOMETHING"), O("ial"))}, {true}, {"partial", "part", "ial", false}},
      {"no type follows the flag", RecordingState::Recording,
       {typed("done", true, {})}, {true}, {"done", "done", "", true}},
      {"idle ignores", RecordingState::Idle, {partial("hello")}, {false}, {"", "", "", false}},
      {"pending ignores", RecordingState::Pending, {partial("hello")}, {false}, {"", "", "", false}},
      {"injecting ignores", RecordingState::Injecting, {partial("hello")}, {false}, {"", "", "", false}},
      {"LLM refined while recording keeps its flag", RecordingState::Recording,
       {partial("a"), refined(" Refined. ", false, true)}, {true, true}, {" Refined. ", " Refined. ", "", false, false}},
      {"LLM refined while processing is promoted", RecordingState::Processing,
       {partial("a", {}, O("b")), refined("Refined.", false, true)}, {true, true}, {"Refined.", "Refined.", "", true, true}},
      {"LLM refined while idle is ignored", RecordingState::Idle,
       {refined("Refined.", true, false)}, {false}, {"", "", "", false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::VirtualClock clock;
    AppState s(clock);
    s.set_recording_state(c.state);
    std::vector<bool> applied;
    for (const auto& u : c.updates) applied.push_back(apply(s, u));
    EXPECT_EQ(applied, c.applied);
    EXPECT_EQ(s.transcription_text.get(), c.expect.transcription);
    EXPECT_EQ(s.asr_committed_text.get(), c.expect.committed);
    EXPECT_EQ(s.asr_preview_text.get(), c.expect.preview);
    EXPECT_EQ(s.is_final.get(), c.expect.is_final);
    EXPECT_EQ(s.get_llm_refined_flag(), c.expect.llm_refined);
  }
}

TEST(AppState, PromotionIsLoggedAndCorrectionFlagsAreKeptOrCleared) {
  runtime::VirtualClock clock;
  AppState s(clock);
  s.set_recording_state(RecordingState::Processing);
  test::LogCapture logs;
  ASSERT_TRUE(s.apply_transcription_update("Refined.", false, true, true, {}, {}, {}, false));
  EXPECT_TRUE(logs.has(log::Level::Info, "Promoting PAUSE LLM_REFINED to final (recording state=Processing)"));
  EXPECT_TRUE(s.was_corrected.get());
  // Already final: no promotion line.
  logs.clear();
  ASSERT_TRUE(s.apply_transcription_update("Refined.", true, false, true, {}, {}, {}, false));
  EXPECT_EQ(logs.records().size(), 0u);

  // A plain final clears was_corrected and leaves llm_refined alone.
  s.reset_transcription_state("");
  s.was_corrected.set(true);
  s.llm_refined.set(true);
  ASSERT_TRUE(s.apply_transcription_update("x", true, true, false, O("FINAL"), {}, {}, false));
  EXPECT_FALSE(s.was_corrected.get());
  EXPECT_TRUE(s.get_llm_refined_flag());
}

TEST(AppState, ResetClearsBuffersAndFlags) {
  runtime::VirtualClock clock;
  AppState s(clock);
  s.set_recording_state(RecordingState::Recording);
  ASSERT_TRUE(s.apply_transcription_update("x", true, false, false, O("FINAL"), {}, {}, false));
  s.was_corrected.set(true);
  s.llm_refined.set(true);
  s.reset_transcription_state("start");
  EXPECT_EQ(s.transcription_text.get(), "start");
  EXPECT_EQ(s.asr_committed_text.get(), "");
  EXPECT_EQ(s.asr_preview_text.get(), "");
  EXPECT_FALSE(s.is_final.get());
  EXPECT_FALSE(s.was_corrected.get());
  EXPECT_FALSE(s.get_llm_refined_flag());
  // Partials apply again after the reset.
  EXPECT_TRUE(s.apply_transcription_update("y", false, false, false, O("PARTIAL"), {}, {}, false));
}

TEST(JoinTextParts, TrimsAndJoins) {
  struct J {
    const char* a;
    const char* b;
    const char* out;
  };
  const J cases[] = {
      {"", "", ""},
      {"  ", " \t", ""},
      {" a ", "", "a"},
      {"", " b ", "b"},
      {"hello", " world", "hello world"},
      {"hello ", "world", "helloworld"},  // only the second part's blank counts
      {"hello", "\u3000world", "hello world"},
      {"hello", "  world  ", "hello world"},
      {"你好", " 世界", "你好世界"},
      {"hello", " 世界", "hello世界"},
      {"こんにちは", " 世界", "こんにちは世界"},
      {"안녕", " 세계", "안녕 세계"},  // Hangul is written with blanks
      {"end.", " Next", "end. Next"},
      {"\u00a0x\u00a0", "\u00a0y", "x y"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_text_parts(c.a, c.b), c.out) << c.a << "|" << c.b;
}

TEST(AppState, SnapshotKeysAndValues) {
  runtime::VirtualClock clock;
  AppState s(clock);
  auto j = s.snapshot().to_json();
  EXPECT_EQ(j.dump(),
            R"({"recording_state":"Idle","connection_state":"Disconnected","transcription_text":"","is_final":false,)"
            R"("asr_committed_text":"","asr_preview_text":"","audio_level":0.0,"peak_level":0.0,)"
            R"("recording_duration_ms":0,"error":null})");

  protocol::WebSocketClient client;
  client.set_connection_state(ConnectionState::Connected);
  s.streaming_client.set(client);
  s.set_recording_state(RecordingState::Recording);
  s.set_recording_started_at(clock.now_steady());
  s.set_audio_levels(0.25f, 0.5f);
  s.set_error(std::string("boom"));
  clock.advance(std::chrono::microseconds(2'345'999));
  const auto snap = s.snapshot();
  EXPECT_EQ(snap.connection_state, ConnectionState::Connected);
  EXPECT_EQ(snap.recording_duration_ms, 2345u);
  EXPECT_EQ(snap.recording_state, RecordingState::Recording);
  j = snap.to_json();
  EXPECT_EQ(j["audio_level"], 0.25);
  s.set_audio_levels(0.1f, 1.0f);
  EXPECT_EQ(s.snapshot().to_json()["audio_level"].dump(), "0.1");
  EXPECT_EQ(j["peak_level"], 0.5);
  EXPECT_EQ(j["error"], "boom");
}

TEST(AppState, AccessorsAndCounters) {
  runtime::VirtualClock clock;
  AppState s(clock);
  EXPECT_FALSE(s.is_recording_active());
  for (auto r : {RecordingState::Recording, RecordingState::Locked, RecordingState::Processing}) {
    s.set_recording_state(r);
    EXPECT_TRUE(s.is_recording_active());
  }
  s.set_recording_state(RecordingState::Injecting);
  EXPECT_FALSE(s.is_recording_active());
  EXPECT_EQ(s.active_injection_method.get(), config::InjectionMethod::Auto);
  EXPECT_EQ(s.read_settings(), config::Settings{});
  clock.advance_ms(7);
  s.mark_voice_activity();
  EXPECT_EQ(s.last_voice_at.get(), clock.now_steady());
  EXPECT_EQ(s.begin_session(), 1u);
  EXPECT_EQ(s.begin_session(), 2u);
  EXPECT_EQ(s.current_session(), 2u);
  EXPECT_EQ(now_ms(clock), runtime::unix_millis(clock));
}

// Writers and snapshot readers at once (run under TSan to check the locking).
TEST(AppState, ConcurrentWritersAndSnapshots) {
  runtime::VirtualClock clock;
  AppState s(clock);
  s.set_recording_state(RecordingState::Recording);
  std::atomic<bool> stop{false};
  std::atomic<bool> reading{false};
  std::thread writer([&] {
    // On a busy machine the writer could otherwise finish before the first snapshot.
    while (!reading) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) {
      s.apply_transcription_update("w" + std::to_string(i), false, false, false, O("PARTIAL"), {}, O("u"), false);
      s.streaming_client.set(i % 2 ? std::optional<protocol::WebSocketClient>(protocol::WebSocketClient())
                                   : std::nullopt);
    }
    stop = true;
  });
  int snapshots = 0;
  do {
    (void)s.snapshot().to_json();
    ++snapshots;
    reading = true;
  } while (!stop);
  writer.join();
  EXPECT_GT(snapshots, 0);
  EXPECT_EQ(s.asr_preview_text.get(), "u");
}

TEST(ManagedStateDeathTest, StateBeforeManageStopsTheProgram) {
  ManagedState managed;
  EXPECT_DEATH((void)managed.state(), "state\\(\\) called before manage\\(\\) for murmelin_lib::state::AppState");
  runtime::VirtualClock clock;
  auto s = std::make_shared<AppState>(clock);
  EXPECT_TRUE(managed.manage(s));
  EXPECT_FALSE(managed.manage(std::make_shared<AppState>(clock)));
  EXPECT_EQ(&managed.state(), s.get());
}

}  // namespace
}  // namespace qv::state
