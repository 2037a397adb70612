// The hold trigger on the assembled voice input: a held mouse button records
// the simulated microphone's sentence and its release types the service's
// text; the cancel gesture throws the recording away; a shortcut stop during
// the hold leaves the release nothing to do.
#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_audio.hpp"
#include "support/voice_rig.hpp"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using state::RecordingState;

VoiceRigOptions rig_options(TempDir& dir) {
  VoiceRigOptions o;
  o.speech_16k = speech_16k(dir.path(), "Holding the button while speaking.");
  o.service.transcript_on_stop = "Held text.";
  return o;
}

TEST(TriggerHold, HeldButtonRecordsAndReleaseTypesTheText) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  LogCapture logs;
  TempDir dir;
  VoiceRig rig(rig_options(dir));
  // Any hold that reached the start is long enough to count.
  auto s = rig.app.read_settings();
  s.trigger_min_recording_duration = 0;
  // Nor may it lock: on a loaded machine the voice-activity model can take
  // seconds to load, and a locked hold ignores its release.
  s.trigger_lock_threshold = 0;
  rig.app.store_settings(s);

  rig.voice->triggers().press("mouse");
  ASSERT_TRUE(rig.wait_event("recording_pending", 5s));
  ASSERT_TRUE(rig.service.wait_for_text("START_MIC", 10s));
  ASSERT_TRUE(rig.wait_packets(10, 20s));
  rig.voice->triggers().release("mouse");
  ASSERT_TRUE(rig.service.wait_for_text("STOP_MIC", 10s));
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  EXPECT_TRUE(rig.all_released());
  EXPECT_EQ(rig.field_text(), "Held text.");
  EXPECT_TRUE(logs.contains("Trigger release from mouse → stopping recording"));
}

TEST(TriggerHold, CancelGestureDiscardsAndShortcutStopLeavesTheReleaseNothing) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  TempDir dir;
  VoiceRig rig(rig_options(dir));

  rig.voice->triggers().press("mouse");
  ASSERT_TRUE(rig.wait_packets(5, 20s));
  rig.voice->triggers().cancel("mouse");
  ASSERT_TRUE(rig.wait_event("recording_discarded", 5s));
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 10s));
  rig.voice->triggers().release("mouse");
  EXPECT_TRUE(rig.all_released());
  EXPECT_EQ(rig.field_text(), "");

  rig.voice->triggers().press("mouse");
  ASSERT_TRUE(rig.wait_packets(5, 20s));
  rig.press_shortcut();
  ASSERT_TRUE(rig.service.wait_for_text("STOP_MIC", 10s));
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  rig.voice->triggers().release("mouse");
  // Gestures are handled in order: once this misfire is cancelled, the
  // release before it has had its say.
  rig.voice->triggers().press("mouse");
  rig.voice->triggers().release("mouse");
  ASSERT_TRUE(rig.wait_event("recording_cancelled", 5s));
  EXPECT_TRUE(rig.all_released());
  EXPECT_EQ(rig.field_text(), "Held text.");
  int stops = 0;
  for (const auto& name : rig.events.names()) stops += name == "recording_processing";
  EXPECT_EQ(stops, 1) << "the release stopped again";
}

std::size_t microphone_opens(const platform::sim::SimAudioInput& mic) {
  std::size_t n = 0;
  for (const auto& e : mic.events()) n += e.starts_with("open ");
  return n;
}

// The cancel closes the microphone while the processing loop still runs: the
// loop must take that for the recording's end, not for a lost device.
TEST(TriggerHold, CancelLeavesTheMicrophoneClosed) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  LogCapture logs;
  TempDir dir;
  VoiceRig rig(rig_options(dir));
  rig.voice->triggers().press("mouse");
  ASSERT_TRUE(rig.wait_packets(5, 20s));
  const auto opens = microphone_opens(rig.mic);

  rig.voice->triggers().cancel("mouse");
  ASSERT_TRUE(rig.wait_event("recording_discarded", 5s));
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 10s));
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!logs.contains("Audio processing loop ended") && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(logs.contains("Audio processing loop ended"));
  EXPECT_EQ(microphone_opens(rig.mic), opens) << "the microphone was opened again after the cancel";
  EXPECT_EQ(rig.mic.open_streams(), 0u);
  EXPECT_FALSE(logs.contains("runtime microphone recovery"));
  for (const auto& name : rig.events.names()) EXPECT_NE(name, "audio_device_auto_switched");
  rig.voice->triggers().release("mouse");
  EXPECT_TRUE(rig.all_released());
}

}  // namespace
}  // namespace qv::test
