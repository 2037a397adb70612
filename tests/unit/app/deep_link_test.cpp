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
  shell.open_deep_link({"quillvox://auth/callback?token=s3cr-t.pay_load.sig%2D0123"});
  EXPECT_EQ(auth_events("main"), std::vector<platform::Json>{"s3cr-t.pay_load.sig-0123"});
  EXPECT_EQ(auth_events("overlay"), std::vector<platform::Json>{"s3cr-t.pay_load.sig-0123"});
  EXPECT_TRUE(shell.sim_window("main")->is_visible());
  EXPECT_TRUE(shell.sim_window("main")->focused());
  EXPECT_TRUE(logs.has(log::Level::Info, "Auth callback: token received (len=24)"));
  EXPECT_TRUE(logs.has(log::Level::Info, "Deep link received: quillvox://auth/callback?<32 bytes redacted>"));
  for (const auto& r : logs.records()) EXPECT_EQ(r.message.find("s3cr"), std::string::npos) << r.message;
}

// Any page can open a link: a token that is not base64url and "." in three
// parts never reaches the pages (whose requests would send it as a header).
TEST_F(DeepLinkFixture, TokenOfOtherCharactersIsRefusedAndOnlyItsShapeLogged) {
  const std::pair<const char*, const char*> cases[] = {
      {"aa.bb.cc%0D%0AX-Injected:%20yes0123", "Auth callback rejected malformed token (dots=2, len=29)"},
      {"aa.bb.cc%0AX-Injected:%20yes-012345", "Auth callback rejected malformed token (dots=2, len=31)"},
      {"head.pay+load.signature-0123", "Auth callback rejected malformed token (dots=2, len=28)"},
      {"head.pay%2Fload.signature-012", "Auth callback rejected malformed token (dots=2, len=27)"},
      {"head.payload.signature%3D%3D", "Auth callback rejected malformed token (dots=2, len=24)"},
      {"head.pay%C3%A9load.signature-0", "Auth callback rejected malformed token (dots=2, len=26)"},
      {"head.payload.sig%00nature-0123", "Auth callback rejected malformed token (dots=2, len=28)"},
      {"only.one-dot-but-long-enough", "Auth callback rejected malformed token (dots=1, len=28)"},
      {"a.b.c", "Auth callback rejected malformed token (dots=2, len=5)"},
  };
  for (const auto& [query_token, refusal] : cases) {
    SCOPED_TRACE(query_token);
    test::LogCapture logs;
    shell.open_deep_link({std::string("quillvox://auth/callback?token=") + query_token});
    EXPECT_TRUE(logs.has(log::Level::Warn, refusal));
    for (const auto& r : logs.records()) EXPECT_EQ(r.message.find("aa.bb"), std::string::npos) << r.message;
    for (const auto& r : logs.records()) EXPECT_EQ(r.message.find("head."), std::string::npos) << r.message;
  }
  EXPECT_TRUE(auth_events("main").empty());
  EXPECT_FALSE(shell.sim_window("main")->is_visible());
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
  shell.open_deep_link({"quillvox://auth/callback?token=first.token.0123456789",
                        "quillvox://auth/callback?token=second.token.0123456789"});
  EXPECT_EQ(auth_events("main"),
            (std::vector<platform::Json>{"first.token.0123456789", "second.token.0123456789"}));
}

}  // namespace
}  // namespace qv::app
