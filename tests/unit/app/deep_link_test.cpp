#include "app/deep_link.hpp"

#include <gtest/gtest.h>

#include "helpers.hpp"

#include "platform/sim/sim_shell.hpp"
#include "support/log_capture.hpp"

namespace qv::app {
namespace {

TEST(DecodeForm, PercentPlusAndBrokenEscapes) {
  using P = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(decode_form("token=a%2Bb+c&x=1"), (P{{"token", "a+b c"}, {"x", "1"}}));
  EXPECT_EQ(decode_form("a=%zz%4"), (P{{"a", "%zz%4"}}));
  EXPECT_EQ(decode_form("&&k&=v"), (P{{"k", ""}, {"", "v"}}));
  EXPECT_EQ(decode_form("t=%FF"), (P{{"t", "\xEF\xBF\xBD"}}));
  EXPECT_EQ(decode_form(""), P{});
}

TEST(ParseAuthCallback, Forms) {
  struct Case {
    const char* url;
    bool is_callback;
    std::size_t query_len;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {"quillvox://auth/callback?token=a%2Bb+c", true, 13, "a+b c"},
      {"quillvox://auth/callback?token=1&token=2", true, 15, "2"},
      {"quillvox://auth/callback?code=1", true, 6, std::nullopt},
      {"quillvox://auth/callback?token=abc#frag", true, 9, "abc"},
      {"quillvox://auth/callback?", true, 0, std::nullopt},
      {"quillvox://auth/callback", false, 0, std::nullopt},
      {"quillvox://other?token=x", false, 0, std::nullopt},
      {"https://auth/callback?token=x", false, 0, std::nullopt},
      {"", false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = parse_auth_callback(c.url);
    EXPECT_EQ(r.is_callback, c.is_callback);
    if (c.is_callback) {
      EXPECT_EQ(r.query_length, c.query_len);
    }
    EXPECT_EQ(r.token, c.token);
  }
}

struct DeepLinkFixture : ::testing::Test {
  platform::sim::SimShell shell;
  void SetUp() override {
    platform::ShellConfig cfg;
    cfg.deep_link_scheme = "quillvox";
    cfg.windows = {testing_helpers::hidden_window("main"), testing_helpers::hidden_window("overlay")};
    ASSERT_TRUE(shell.start(cfg, {}));
    shell.listen(std::string(platform::kDeepLinkEvent),
                 [this](const platform::Json& p) { on_deep_link(shell, p); });
  }
  std::vector<platform::Json> auth_events(const char* label) {
    std::vector<platform::Json> out;
    for (auto& [name, payload] : shell.sim_window(label)->events())
      if (name == "auth_callback") out.push_back(payload);
    return out;
  }
};

TEST_F(DeepLinkFixture, TokenIsEmittedToAllWindowsAndOnlyItsLengthLogged) {
  test::LogCapture logs;
  shell.open_deep_link({"quillvox://auth/callback?token=s3cr%2Bt.v"});
  EXPECT_EQ(auth_events("main"), std::vector<platform::Json>{"s3cr+t.v"});
  EXPECT_EQ(auth_events("overlay"), std::vector<platform::Json>{"s3cr+t.v"});
  EXPECT_TRUE(shell.sim_window("main")->is_visible());
  EXPECT_TRUE(shell.sim_window("main")->focused());
  EXPECT_TRUE(logs.has(log::Level::Info, "Auth callback: token received (len=8)"));
  EXPECT_TRUE(logs.has(log::Level::Info, "Deep link received: quillvox://auth/callback?<16 bytes redacted>"));
  for (const auto& r : logs.records()) EXPECT_EQ(r.message.find("s3cr"), std::string::npos) << r.message;
}

TEST_F(DeepLinkFixture, MalformedAndForeignLinksAreOnlyLogged) {
  test::LogCapture logs;
  shell.open_deep_link({"quillvox://auth/callback?code=1", "quillvox://auth/callback", "quillvox://settings",
                        "not a url \xff"});
  EXPECT_TRUE(auth_events("main").empty());
  EXPECT_FALSE(shell.sim_window("main")->is_visible());
  EXPECT_TRUE(logs.has(log::Level::Warn, "Auth callback: no token found in query (len=6)"));
  EXPECT_EQ(logs.count("Deep link received: quillvox://settings"), 1);
  EXPECT_EQ(logs.count("Deep link received: quillvox://auth/callback"), 1);
  // A payload of the wrong shape is ignored.
  shell.emit_all(platform::kDeepLinkEvent, platform::Json{{"url", 1}});
  shell.emit_all(platform::kDeepLinkEvent, platform::Json::array({1, nullptr}));
}

TEST_F(DeepLinkFixture, SeveralUrlsAreHandledInOrder) {
  shell.open_deep_link({"quillvox://auth/callback?token=first", "quillvox://auth/callback?token=second"});
  EXPECT_EQ(auth_events("main"), (std::vector<platform::Json>{"first", "second"}));
}

}  // namespace
}  // namespace qv::app
