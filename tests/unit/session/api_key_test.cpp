// The streaming client's config and the voice translation take the API key
// the environment gives when the settings hold none (it is never stored there).
#include <gtest/gtest.h>

#include "recording_rig.hpp"
#include "session/round_params.hpp"
#include "support/scoped_env.hpp"

namespace qv::session {
namespace {

TEST(RoundParams, AnApiKeyFromTheEnvironmentGoesIntoTheClientConfig) {
  qv::test::ScopedEnv key("QUILLVOX_API_KEY", "key-from-env");
  config::Settings s;
  EXPECT_EQ(client_config_from_settings(s, "u", std::nullopt).api_key, "key-from-env");
  s.api_key = "own";
  EXPECT_EQ(client_config_from_settings(s, "u", std::nullopt).api_key, "own");
}

TEST_F(RecordingFlowTest, VoiceTranslationSignedOutCarriesTheEnvironmentsApiKey) {
  qv::test::ScopedEnv key("QUILLVOX_API_KEY", "key-from-env");
  std::atomic<bool> called{false};
  std::optional<std::string> token;
  deps.api_base_url = [] { return std::string("http://127.0.0.1:9"); };
  deps.call_text_process_api = [&](const rest::TextProcessRequest& r) -> std::expected<std::string, std::string> {
    token = r.token;
    called = true;
    return std::string("hello");
  };
  ASSERT_TRUE(start());
  mark_audio_sent(2);
  app.set_pending_post_action(state::PostAction::TranslateToTargetLanguage);
  on_tick = [&](int t) {
    if (t == 100) deliver("hola", true, true);
    let_translation_answer(called);
  };
  EXPECT_EQ(stop(), "hello");
  EXPECT_EQ(token, "key-from-env");
}

}  // namespace
}  // namespace qv::session
