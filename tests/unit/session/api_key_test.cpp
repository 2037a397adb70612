// The streaming client's config takes the API key the environment gives when
// the settings hold none (it is never stored there).
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qv::session
