// How recordings end on the assembled voice input against the fake service:
// a busy service, a token the service withdraws, a connection lost during the
// round, a cancel while the start still asks the desktop, short speech to a
// local service, a stop whose session ended elsewhere, and what the log never
// carries.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_audio.hpp"
#include "support/voice_rig.hpp"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using state::RecordingState;

std::vector<nlohmann::ordered_json> payloads(const RigEvents& events, const std::string& name) {
  std::vector<nlohmann::ordered_json> out;
  for (auto& [n, p] : events.list())
    if (n == name) out.push_back(p);
  return out;
}

nlohmann::json busy_notice(const FakeService& s, std::optional<std::string> round) {
  nlohmann::json payload{{"code", 503}, {"message", "All recognisers are busy"}};
  if (round) payload["round_id"] = *round;
  return {{"type", "ERROR"}, {"session_id", s.current_session()}, {"payload", payload}};
}

// The final text of the current round as the service sends it: the ASR
// final, then its refined form.
void send_final_text(FakeService& s, const std::string& text) {
  const std::string round = *s.current_round();
  s.send_json({{"type", "ASR_PARTIAL"},
               {"session_id", s.current_session()},
               {"payload", {{"text", text}, {"is_final", true}, {"event_type", "FINAL"}, {"round_id", round}}}});
  s.send_json({{"type", "LLM_REFINED"},
               {"session_id", s.current_session()},
               {"payload", {{"raw_text", text}, {"refined_text", text}, {"round_id", round}}}});
}

// Binary frames the service received after the newest START_MIC.
std::size_t frames_of_last_round(const FakeService& s) {
  std::size_t n = 0;
  for (const auto& f : s.frames()) {
    if (f.binary) ++n;
    else if (f.data.find("\"START_MIC\"") != std::string::npos) n = 0;
  }
  return n;
}

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The milliseconds a log line reports right after `prefix`; -1 when no line has it.
long logged_ms(const LogCapture& logs, const std::string& prefix) {
  for (const auto& r : logs.records()) {
    const auto at = r.message.find(prefix);
    if (at != std::string::npos) return std::stol(r.message.substr(at + prefix.size()));
  }
  return -1;
}

// A partial result the user sees on the overlay.
void show_partial(VoiceRig& rig, const std::string& text) {
  const std::string round = *rig.service.current_round();
  rig.service.send_json({{"type", "ASR_PARTIAL"},
                         {"session_id", rig.service.current_session()},
                         {"payload", {{"text", text}, {"is_final", false}, {"round_id", round}}}});
}

class RecordingEndings : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  }
  VoiceRigOptions options(std::optional<std::string> transcript = "Hello, world.") {
    VoiceRigOptions o;
    o.speech_16k = speech_16k(dir.path(), "Hello world, this recording will not last long.");
    o.service.transcript_on_stop = std::move(transcript);
    return o;
  }
  // Starts a recording with the shortcut and waits for its audio to flow.
  void start_streaming(VoiceRig& rig) {
    rig.press_shortcut();
    ASSERT_TRUE(rig.service.wait_for_text("START_MIC", 10s));
    ASSERT_TRUE(rig.wait_packets(5, 20s)) << "speech did not reach the service";
  }

  LogCapture logs;
  TempDir dir;
};

TEST_F(RecordingEndings, BusyServiceEndsTheLiveRecordingThroughTheAbortPath) {
  VoiceRig rig(options());
  start_streaming(rig);
  ASSERT_TRUE(rig.overlay.visible);

  rig.service.send_json(busy_notice(rig.service, rig.service.current_round()));
  ASSERT_TRUE(rig.wait_event("recording_stopped", 5s));
  EXPECT_TRUE(rig.all_released());
  EXPECT_FALSE(rig.overlay.visible);
  EXPECT_EQ(payloads(rig.events, "service_busy"),
            (std::vector<nlohmann::ordered_json>{{{"message", "All recognisers are busy"}}}));
  EXPECT_EQ(payloads(rig.events, "recording_stopped"), (std::vector<nlohmann::ordered_json>{""}));
  EXPECT_EQ(rig.field_text(), "");

  // The connection stays for the next recording, which ends normally.
  start_streaming(rig);
  rig.press_shortcut();
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  EXPECT_EQ(rig.field_text(), "Hello, world.");
  EXPECT_EQ(rig.service.connections_accepted(), 1);
}

// The user saw live text; the service, busy, will send no final for it.
TEST_F(RecordingEndings, BusyServiceWhileTheStopWaitsTypesTheTextSoFar) {
  VoiceRig rig(options(std::nullopt));  // the service never answers the stop
  start_streaming(rig);
  rig.service.send_json({{"type", "ASR_PARTIAL"},
                         {"session_id", rig.service.current_session()},
                         {"payload", {{"text", "Hello wor"}, {"is_final", false}, {"round_id", *rig.service.current_round()}}}});
  ASSERT_TRUE(eventually([&] { return rig.app.snapshot().transcription_text == "Hello wor"; }, 5s));
  rig.press_shortcut();
  ASSERT_TRUE(rig.service.wait_for_text("STOP_MIC", 10s));
  ASSERT_EQ(rig.app.get_recording_state(), RecordingState::Processing);

  rig.service.send_json(busy_notice(rig.service, rig.service.current_round()));
  // The final-text wait would last 10 s.
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 3s));
  EXPECT_TRUE(rig.all_released());
  EXPECT_EQ(rig.field_text(), "Hello wor");
  EXPECT_EQ(payloads(rig.events, "recording_stopped"), (std::vector<nlohmann::ordered_json>{"Hello wor"}));
}

TEST_F(RecordingEndings, BusyNoticesEndOnlyTheRecordingTheyConcern) {
  VoiceRig rig(options());
  start_streaming(rig);
  const auto round = rig.service.current_round();

  rig.service.send_json(busy_notice(rig.service, "round-from-earlier"));
  ASSERT_TRUE(eventually([&] { return logs.contains("Ignoring service busy for round round-from-earlier"); }, 5s));
  // A round that is not a text: the notice is refused whole, once, and the
  // connection stays.
  auto malformed = busy_notice(rig.service, std::nullopt);
  malformed["payload"]["round_id"] = 42;
  rig.service.send_json(malformed);
  ASSERT_TRUE(eventually([&] { return logs.contains("Failed to parse server message"); }, 5s));
  EXPECT_EQ(logs.count_containing("Failed to parse server message"), 1);
  EXPECT_EQ(rig.app.get_recording_state(), RecordingState::Recording);
  EXPECT_TRUE(rig.overlay.visible);

  // A notice naming no round is for whatever records; once it has ended the
  // recording, one naming its round finds nothing live and only informs.
  rig.service.send_json(busy_notice(rig.service, std::nullopt));
  rig.service.send_json(busy_notice(rig.service, round));
  ASSERT_TRUE(eventually([&] { return payloads(rig.events, "service_busy").size() == 2u; }, 5s));
  EXPECT_TRUE(rig.all_released());
  EXPECT_FALSE(rig.overlay.visible);
  EXPECT_EQ(logs.count_containing("Ignoring service busy"), 1);
  EXPECT_EQ(payloads(rig.events, "recording_stopped"), (std::vector<nlohmann::ordered_json>{""}));
  EXPECT_EQ(logs.count("Stopping recording due to service busy"), 1);
}

// The service withdraws the token on the connection the recording opened
// itself: the user is signed out as when the token is refused at connect, the
// dictation still ends with its text, and the connection is closed after it.
TEST_F(RecordingEndings, TokenWithdrawnOnTheRecordingsOwnConnectionSignsOutAndClosesItAfterTheRecording) {
  VoiceRig rig(options());
  start_streaming(rig);
  rig.service.send_json({{"type", "ASR_PARTIAL"},
                         {"session_id", rig.service.current_session()},
                         {"payload", {{"text", "The sign-in"}, {"is_final", false}, {"round_id", *rig.service.current_round()}}}});
  ASSERT_TRUE(eventually([&] { return rig.app.snapshot().transcription_text == "The sign-in"; }, 5s));
  rig.service.send_json({{"type", "ERROR"},
                         {"session_id", rig.service.current_session()},
                         {"payload", {{"code", 401}, {"message", "token revoked"}}}});
  ASSERT_TRUE(rig.wait_event("auth_token_invalid", 5s));
  EXPECT_FALSE(rig.app.get_auth_token());
  std::vector<std::string> after_connected;
  for (auto& [name, payload] : rig.events.list()) {
    if (name == "connection_state_changed" && payload == "connected") after_connected.clear();
    else if (name == "connection_state_changed") after_connected.push_back(payload);
    else if (name == "auth_token_invalid") after_connected.push_back(name + payload.dump());
  }
  EXPECT_EQ(after_connected, (std::vector<std::string>{"failed", "auth_token_invalid{\"server_reachable\":true}",
                                                       "disconnected"}));
  EXPECT_EQ(rig.app.get_recording_state(), RecordingState::Recording);
  EXPECT_EQ(rig.service.connections_open(), 1) << "the recording's connection was cut under it";

  // No STOP_MIC on a connection whose token is gone, so no final either: the
  // stop types what the user saw.
  rig.press_shortcut();
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  EXPECT_EQ(rig.field_text(), "The sign-in");
  EXPECT_TRUE(rig.service.wait_for_close(5s));
  EXPECT_FALSE(rig.app.streaming_client.get());
  EXPECT_EQ(rig.service.connections_accepted(), 1);
  EXPECT_TRUE(rig.all_released());
}

// The service closes or cuts the connection during the recording or right
// after STOP_MIC: the microphone closes, the state returns to Idle and the
// text the user saw is typed once. After STOP_MIC nothing more can come, so
// the stop answers at once instead of waiting out its final-text limit.
TEST_F(RecordingEndings, ConnectionLostAtAnyPointOfTheRoundTypesTheTextSoFarOnce) {
  struct Case {
    const char* name;
    bool after_stop_mic;
    bool cut;  // no close frame
  };
  const Case cases[] = {{"closed while recording", false, false},
                        {"cut while recording", false, true},
                        {"closed right after STOP_MIC", true, false},
                        {"cut right after STOP_MIC", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<FakeService*> service{nullptr};
    auto lose = [c](FakeService& s) { c.cut ? s.drop() : s.close(1011, "going away"); };
    auto o = options(std::nullopt);
    o.service.on_client_text = [&service, c, lose](const nlohmann::json& frame) {
      if (auto* s = service.load(); s && c.after_stop_mic && frame.value("type", "") == "STOP_MIC") lose(*s);
    };
    VoiceRig rig(std::move(o));
    service = &rig.service;
    start_streaming(rig);
    show_partial(rig, "Hello wor");
    ASSERT_TRUE(eventually([&] { return rig.app.snapshot().transcription_text == "Hello wor"; }, 5s));
    if (!c.after_stop_mic) {
      lose(rig.service);
      ASSERT_TRUE(eventually([&] { return !rig.app.streaming_client.get()->connected(); }, 5s));
    }
    logs.clear();
    rig.press_shortcut();
    // Generous, and still far under the 15 s the stop used to wait.
    ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 8s));
    EXPECT_TRUE(rig.all_released());
    EXPECT_EQ(rig.field_text(), "Hello wor");
    EXPECT_EQ(payloads(rig.events, "recording_stopped"), (std::vector<nlohmann::ordered_json>{"Hello wor"}));
    EXPECT_FALSE(logs.contains("Timed out after"));
    if (c.after_stop_mic) {
      EXPECT_TRUE(logs.contains("Connection of the round lost while waiting for final transcription"));
      const long ready = logged_ms(logs, "[TIMING] Transcription ready at ");
      EXPECT_GE(ready, 0);
      EXPECT_LT(ready, 2000) << "no faster than the grace path";
    }
  }
}

// The frontmost query answers late (a busy X server) and the hold is
// cancelled meanwhile: the start must neither open the microphone nor say it
// records once the cancel has ended the session.
TEST_F(RecordingEndings, CancelWhileTheStartAsksForTheFrontmostApplicationLeavesNothingBehind) {
  VoiceRig rig(options());
  rig.probe.hold_frontmost();
  rig.voice->triggers().press("mouse");
  ASSERT_TRUE(eventually([&] { return rig.probe.held_calls() > 0; }, 10s)) << "the start never asked";
  rig.voice->triggers().cancel("mouse");
  ASSERT_TRUE(rig.wait_event("recording_stopped", 5s));
  rig.probe.release_frontmost();
  ASSERT_TRUE(eventually([&] { return !rig.voice->guards().start_in_progress.load(); }, 10s));

  const auto names = rig.events.names();
  const auto stopped = std::find(names.begin(), names.end(), "recording_stopped");
  EXPECT_EQ(std::find(stopped, names.end(), "recording_started"), names.end());
  EXPECT_FALSE(rig.overlay.visible);
  for (const auto& e : rig.mic.events()) EXPECT_FALSE(e.starts_with("open")) << e;
  EXPECT_TRUE(rig.all_released());
  EXPECT_EQ(rig.service.connections_accepted(), 0);
}

TEST_F(RecordingEndings, ShortSpeechToALocalServiceIsSent) {
  auto o = options("Short.");
  auto speech = speech_16k(dir.path(), "Hello there, friend.");
  // 400 ms of the sentence's voice, then silence for good.
  const auto voiced = std::find_if(speech.begin(), speech.end(), [](float s) { return std::abs(s) > 0.02f; });
  ASSERT_GT(std::distance(voiced, speech.end()), 6400);
  o.speech_16k.assign(voiced, voiced + 6400);
  o.loop_speech = false;
  VoiceRig rig(std::move(o));
  auto s = rig.app.read_settings();
  s.force_opus_transport = false;  // a local service takes raw PCM in 600 ms batches
  rig.app.store_settings(s);

  rig.press_shortcut();
  ASSERT_TRUE(rig.service.wait_for_text("START_MIC", 10s));
  const auto started = rig.mic.now();
  ASSERT_TRUE(eventually([&] { return rig.mic.now() - started > 1500ms; }, 10s));
  // The voice-activity model loads when the loop starts, which takes a while on
  // a busy machine; the stop must come after the loop has handed the speech to
  // the send path (a stop that comes first stops the sending, as it should).
  const auto batched = [&] {
    auto client = rig.app.streaming_client.get();
    if (!client) return false;
    auto& a = client->audio_send();
    std::lock_guard lock(a.pcm_mutex);
    return !a.pcm_batch.empty();
  };
  ASSERT_TRUE(eventually(batched, 20s));
  rig.press_shortcut();
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  auto stop = rig.service.wait_for_text("STOP_MIC", 2s);
  ASSERT_TRUE(stop) << "the stop sent nothing";
  EXPECT_EQ(binary_frames(rig.service), 1u);
  EXPECT_EQ((*stop)["payload"]["last_packet_seq"].get<std::size_t>(), 1u);
  EXPECT_EQ(rig.field_text(), "Short.");
}

TEST_F(RecordingEndings, StopWhoseSessionEndedElsewhereLeavesTheNextRecordingAlone) {
  VoiceRig rig(options(std::nullopt));
  start_streaming(rig);
  rig.press_shortcut();
  ASSERT_TRUE(rig.service.wait_for_text("STOP_MIC", 10s));
  // The UI's reset ends the recording while its stop waits for text.
  ASSERT_TRUE(rig.voice->controller().end_live_session(session::EndReason::Reset));

  start_streaming(rig);
  ASSERT_TRUE(rig.wait_packets(10, 20s));
  rig.press_shortcut();
  auto stop = rig.service.wait_for_text("STOP_MIC", 5s);
  ASSERT_TRUE(stop) << "the second recording's stop was refused";
  EXPECT_EQ((*stop)["payload"]["last_packet_seq"].get<std::size_t>(), frames_of_last_round(rig.service));
  send_final_text(rig.service, "Second.");
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 5s));
  EXPECT_TRUE(rig.all_released());
  EXPECT_EQ(rig.field_text(), "Second.");
  // Only the second stop reports; the first one's session was reset.
  EXPECT_EQ(payloads(rig.events, "recording_stopped"), (std::vector<nlohmann::ordered_json>{"Second."}));
}

// The UI's reset ends the session without a stop: the round's network probe
// must end with it, not keep pinging an idle connection.
TEST_F(RecordingEndings, ResetEndsTheRoundsNetworkProbe) {
  VoiceRig rig(options());
  auto s = rig.app.read_settings();
  s.opus_adaptive = true;
  rig.app.store_settings(s);
  start_streaming(rig);
  const auto client = rig.app.streaming_client.get();
  ASSERT_TRUE(client);
  ASSERT_TRUE(eventually([&] { return client->audio_send().probe_running.load(); }, 5s));
  ASSERT_TRUE(rig.voice->end_live_session());
  EXPECT_FALSE(client->audio_send().probe_running);
  EXPECT_FALSE(client->server_ready());
}

TEST_F(RecordingEndings, ServiceCredentialsNeverReachTheLog) {
  auto o = options();
  o.url_user_info = "listener:pa55-w0rd-77";
  o.token = "tok-5ecret-91";
  VoiceRig rig(std::move(o));
  start_streaming(rig);
  rig.press_shortcut();
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  EXPECT_EQ(rig.field_text(), "Hello, world.");
  const auto records = logs.records();
  ASSERT_FALSE(records.empty());
  for (const auto& r : records) {
    EXPECT_EQ(r.message.find("pa55-w0rd-77"), std::string::npos) << r.message;
    EXPECT_EQ(r.message.find("tok-5ecret-91"), std::string::npos) << r.message;
  }
}

TEST_F(RecordingEndings, DesktopIsNeverCalledOnTheIoThread) {
  VoiceRig rig(options());
  auto s = rig.app.read_settings();
  s.capture_input_context = true;
  rig.app.store_settings(s);
  start_streaming(rig);
  rig.press_shortcut();
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  EXPECT_EQ(rig.field_text(), "Hello, world.");
  EXPECT_EQ(rig.probe.forbidden_calls(), std::vector<std::string>{});
}

TEST_F(RecordingEndings, ServiceIsHeardWhileALongTextIsTyped) {
  std::string long_text;
  while (long_text.size() < 1000) long_text += "word ";
  long_text.resize(1000);
  VoiceRig rig(options(long_text));
  rig.keys.press_ms = 10;  // 63 key presses of up to 16 characters: over half a second of typing
  start_streaming(rig);
  rig.press_shortcut();
  ASSERT_TRUE(eventually([&] { return rig.keys.downs.load() > 0; }, 20s));
  rig.service.send_json(busy_notice(rig.service, std::nullopt));
  ASSERT_TRUE(rig.wait_event("service_busy", 5s));
  EXPECT_LT(rig.keys.downs.load(), 63) << "the notice waited for the typing to end";
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  EXPECT_EQ(rig.field_text(), long_text);
}

}  // namespace
}  // namespace qv::test
