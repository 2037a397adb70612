// The selected-text actions inside the assembled voice input: translate with
// nothing selected turns into a voice translation (a real recording against
// the fake service), and a second translate press ends it and answers the
// translated text, which is also what is typed.
#include <gtest/gtest.h>

#include <future>

#include "support/fake_text_process_peer.hpp"
#include "support/temp_dir.hpp"
#include "support/test_audio.hpp"
#include "support/voice_rig.hpp"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using state::RecordingState;

std::future<commands::SelectedTextAnswer> press_translate(VoiceRig& rig) {
  auto answer = std::make_shared<std::promise<commands::SelectedTextAnswer>>();
  auto f = answer->get_future();
  rig.voice->spawn_selected_text("translate", [answer](commands::SelectedTextAnswer a) { answer->set_value(std::move(a)); });
  return f;
}

TEST(SelectedTextVoice, TranslateWithNothingSelectedRecordsAndASecondPressEndsWithTheTranslation) {
  if (!audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  TempDir dir;
  FakeTextProcessPeer peer;
  peer.script(kV1, {200, "application/json", R"({"success":true,"result":"Hallo, Welt."})"});
  VoiceRigOptions o;
  o.speech_16k = speech_16k(dir.path(), "Hello world, please translate this.");
  o.service.transcript_on_stop = "Hello, world.";
  o.api_base_url = peer.base();
  VoiceRig rig(std::move(o));

  auto first = press_translate(rig);
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  auto listening = first.get();
  ASSERT_TRUE(listening) << listening.error();
  EXPECT_TRUE(listening->is_null());
  ASSERT_TRUE(rig.service.wait_for_text("START_MIC", 10s));
  EXPECT_EQ(rig.app.pending_post_action.get(), state::PostAction::TranslateToTargetLanguage);
  EXPECT_EQ(rig.desktop.clipboard_text, "") << "with no user text to put back, an empty text replaces the probe";
  ASSERT_TRUE(rig.wait_packets(10, 20s)) << "speech did not reach the service";

  auto second = press_translate(rig);
  ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
  auto ended = second.get();
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_EQ(*ended, "Hallo, Welt.");
  ASSERT_TRUE(rig.wait_state(RecordingState::Idle, 20s));
  EXPECT_EQ(rig.field_text(), "Hallo, Welt.");
  EXPECT_EQ(nlohmann::json::parse(peer.last_request().body)["text"], "Hello, world.");
  EXPECT_TRUE(rig.all_released());
}

}  // namespace
}  // namespace qv::test
