// The assembled voice input on the simulated desktop: the recording shortcut
// starts a recording, the simulated microphone's sentence goes through the
// processing loop and out as Opus, the shortcut stops it, and the service's
// text is typed into the editor. Also the microphone failing mid-recording.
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

// The session's own events, without the level meter's and without the
// delayed repeat of recording_started (its place depends on timing).
std::vector<std::string> session_events(const RigEvents& events) {
  std::vector<std::string> out;
  for (auto& n : events.names()) {
    if (n == "audio_level" || n == "transcription") continue;
    if (n == "recording_started" && std::find(out.begin(), out.end(), n) != out.end()) continue;
    out.push_back(n);
  }
  return out;
}

VoiceRigOptions rig_options(const std::string& sentence, TempDir& dir) {
  VoiceRigOptions o;
  o.speech_16k = speech_16k(dir.path(), sentence);
  o.service.transcript_on_stop = "Hello, world.";
  return o;
}

// The message of the last "error" event, once one came (bounded).
std::string start_error(VoiceRig& rig) {
  if (!rig.wait_event("error", 20s)) return "no error event";
  std::string message;
  for (auto& [name, payload] : rig.events.list())
    if (name == "error") message = payload["message"];
  return message;
}

TEST(VoiceInput, ShortcutTogglesWholeRecordingsThatTypeTheServiceText) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  LogCapture logs;
  TempDir dir;
  VoiceRig rig(rig_options("Hello world, this is a short test of the voice input.", dir));

  rig.press_shortcut();
  ASSERT_TRUE(rig.service.wait_for_text("START_MIC", 10s));
  EXPECT_TRUE(rig.overlay.visible);
  ASSERT_TRUE(rig.wait_packets(20, 20s)) << "speech did not reach the service";

  rig.press_shortcut();
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  auto stop = rig.service.wait_for_text("STOP_MIC", 2s);
  ASSERT_TRUE(stop);
  EXPECT_TRUE(rig.all_released());
  EXPECT_EQ(rig.field_text(), "Hello, world.");
  EXPECT_EQ((*stop)["payload"]["last_packet_seq"].get<std::size_t>(), binary_frames(rig.service));
  EXPECT_EQ(session_events(rig.events),
            (std::vector<std::string>{"recording_started", "connection_state_changed", "connection_state_changed",
                                      "recording_processing", "recording_stopped"}));
  EXPECT_TRUE(logs.contains("Starting recording via keyboard_hotkey"));
  EXPECT_TRUE(logs.contains("Stopping recording via keyboard_hotkey"));

  // A second recording reuses the open connection.
  const int connections = rig.service.connections_accepted();
  rig.press_shortcut();
  ASSERT_TRUE(rig.service.wait_for_text("START_MIC", 10s));
  ASSERT_TRUE(rig.wait_packets(10, 20s));
  rig.press_shortcut();
  ASSERT_TRUE(rig.service.wait_for_text("STOP_MIC", 10s));
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  EXPECT_EQ(rig.service.connections_accepted(), connections);
  EXPECT_EQ(rig.field_text(), "Hello, world.Hello, world.");
  EXPECT_TRUE(rig.all_released());
  // The first recording's heartbeat is still asleep on the connection.
  EXPECT_EQ(logs.count("Heartbeat monitor restarted (post-recording)"), 1);
}

TEST(VoiceInput, UnpluggedMicrophoneWithoutFallbackEndsTheRecording) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  LogCapture logs;
  TempDir dir;
  VoiceRig rig(rig_options("The microphone goes away in the middle of this sentence.", dir));

  rig.press_shortcut();
  ASSERT_TRUE(rig.wait_packets(5, 20s));
  rig.mic.unplug("Studio Mic");
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  ASSERT_TRUE(rig.wait_event("recording_stopped", 5s));
  EXPECT_TRUE(rig.all_released());
  EXPECT_EQ(rig.field_text(), "");
  EXPECT_TRUE(rig.app.error.get().has_value());
  bool unavailable = false;
  for (auto& [name, payload] : rig.events.list())
    if (name == "recording_error") unavailable = payload["code"] == "MIC_DEVICE_UNAVAILABLE";
  EXPECT_TRUE(unavailable);
  EXPECT_FALSE(rig.app.streaming_client.get());

  // The shortcut starts afresh once a microphone is back.
  platform::sim::SimMicSpec spec;
  spec.name = "Spare Mic";
  spec.rate = 16000;
  spec.signal = platform::sim::sine(440, 0.2f, 16000);
  rig.mic.add_device(spec);
  rig.press_shortcut();
  ASSERT_TRUE(rig.wait_state(RecordingState::Recording, 10s));
  rig.press_shortcut();
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  EXPECT_TRUE(rig.all_released());
}

TEST(VoiceInput, NothingOfAConnectionOutlivesTheVoiceInput) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  TempDir dir;
  std::optional<protocol::WebSocketClient::Weak> client;
  {
    VoiceRig rig(rig_options("A short one.", dir));
    rig.press_shortcut();
    ASSERT_TRUE(rig.wait_packets(5, 20s));
    rig.press_shortcut();
    ASSERT_TRUE(rig.service.wait_for_text("STOP_MIC", 20s));
    ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
    // The post-recording heartbeat is now asleep on this client.
    client = rig.app.streaming_client.get()->weak();
  }
  EXPECT_FALSE(client->lock()) << "the client outlived the voice input";
}

TEST(VoiceInput, RejectedSignInEndsTheStartAndReportsIt) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  LogCapture logs;
  TempDir dir;
  auto options = rig_options("Nobody will hear this.", dir);
  options.service.auth = AuthReply::Reject;
  VoiceRig rig(std::move(options));

  rig.press_shortcut();
  const std::string message = start_error(rig);
  EXPECT_EQ(message.rfind("Failed to connect to server: ", 0), 0u) << message;
  EXPECT_NE(message.find("Authentication failed"), std::string::npos) << message;
  EXPECT_EQ(rig.app.error.get(), message);
  EXPECT_FALSE(rig.app.get_auth_token());
  const auto names = rig.events.names();
  EXPECT_NE(std::find(names.begin(), names.end(), "auth_token_invalid"), names.end());
  EXPECT_TRUE(rig.all_released());
  EXPECT_EQ(rig.field_text(), "");
}

// 0.0.0.0 reaches the fake service on this machine, but is not a loopback
// address: the token would cross the network in the clear.
TEST(VoiceInput, PlainWsToARemoteAddressWithholdsTheTokenAndTheRecordingSaysWhy) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  LogCapture logs;
  TempDir dir;
  auto options = rig_options("Nobody will hear this.", dir);
  options.url_host = "0.0.0.0";
  VoiceRig rig(std::move(options));

  rig.press_shortcut();
  const std::string message = start_error(rig);
  EXPECT_EQ(message.rfind("Failed to connect to server: ", 0), 0u) << message;
  EXPECT_NE(message.find("plain http to a remote address: sign-in token withheld"), std::string::npos) << message;
  EXPECT_EQ(rig.service.connection_attempts(), 0);
  EXPECT_EQ(rig.app.get_auth_token(), "rig-token");
  EXPECT_TRUE(rig.all_released());
  for (const auto& r : logs.records()) EXPECT_EQ(r.message.find("rig-token"), std::string::npos) << r.message;
}

}  // namespace
}  // namespace qv::test
