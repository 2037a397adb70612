// Inputs from outside the program (service frames, deep links, addresses)
// that once crashed it, leaked a secret into the log or were misread. Each row
// checks the parser that failed on it.
#include <gtest/gtest.h>

#include <functional>

#include "app/deep_link.hpp"
#include "config/url.hpp"
#include "helpers.hpp"
#include "platform/sim/sim_shell.hpp"
#include "protocol/log_preview.hpp"
#include "protocol/messages.hpp"

namespace qv::app {
namespace {

struct Row {
  const char* name;
  std::function<void()> check;
};

std::string nested_entities(std::size_t levels) {
  return R"({"type":"ASR_PARTIAL","payload":{"text":"x","entities":)" + std::string(levels, '[') +
         std::string(levels, ']') + "}}";
}

// A shell whose windows receive deep links as the program does, and every
// event it delivered; each must be JSON text a page can receive.
struct DeepLinkShell {
  platform::sim::SimShell shell;
  DeepLinkShell() {
    platform::ShellConfig cfg;
    cfg.deep_link_scheme = "quillvox";
    cfg.windows = {testing_helpers::hidden_window("main")};
    EXPECT_TRUE(shell.start(cfg, {}));
    shell.listen(std::string(platform::kDeepLinkEvent), [this](const platform::Json& p) { on_deep_link(shell, p); });
  }
  void expect_every_event_is_valid_json_text() {
    for (const auto& [name, payload] : shell.broadcasts()) EXPECT_NO_THROW((void)payload.dump()) << name;
  }
  platform::Json event(std::string_view name) {
    for (const auto& [n, payload] : shell.broadcasts())
      if (n == name) return payload;
    return nullptr;
  }
};

const Row kRows[] = {
    {"DeeplyNestedFrameIsRefused",
     [] {
       auto m = protocol::parse_server_message(nested_entities(60'000));
       ASSERT_FALSE(m.has_value());
       EXPECT_EQ(m.error(), "recursion limit exceeded");
       // 64 levels in all (frame, payload and 62 arrays) still parse; one more does not.
       EXPECT_TRUE(protocol::parse_server_message(nested_entities(62)).has_value());
       EXPECT_FALSE(protocol::parse_server_message(nested_entities(63)).has_value());
     }},
    {"DeeplyNestedFrameIsNotPreviewed",
     [] {
       const auto frame = nested_entities(60'000);
       EXPECT_EQ(protocol::server_frame_preview(frame), "[REDACTED, len=" + std::to_string(frame.size()) + "]");
     }},
    {"EncodedSurrogateInTheSignInLinkIsNoToken",
     [] {
       DeepLinkShell s;
       s.shell.open_deep_link({"quillvox://auth/callback?token=%ED%A0%80"});
       EXPECT_TRUE(s.event("auth_callback").is_null());
       s.expect_every_event_is_valid_json_text();
     }},
    {"InvalidUtf8InALinkOnTheCommandLineReachesThePageRepairedAndIsNoToken",
     [] {
       DeepLinkShell s;
       s.shell.launch_second({"quillvox", "quillvox://auth/callback?token=a\xFF\xC0\xAF", "--other"});
       EXPECT_EQ(s.event(platform::kDeepLinkEvent),
                 platform::Json::array({"quillvox://auth/callback?token=a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}));
       // Repaired, it is still no token.
       EXPECT_TRUE(s.event("auth_callback").is_null());
       s.expect_every_event_is_valid_json_text();
     }},
    {"ParseErrorDoesNotQuoteTheFrame",
     [] {
       auto m = protocol::parse_server_message("{\"type\":\"PING\",\"payload\":{\"text\":\"x; expected SECRET\x01\"}}");
       ASSERT_FALSE(m.has_value());
       EXPECT_NE(m.error().find("parse error"), std::string::npos) << m.error();
       EXPECT_EQ(m.error().find("SECRET"), std::string::npos) << m.error();
     }},
    {"CredentialsPastTheFirst500BytesAreNotPreviewed",
     [] {
       // The long text is masked to a few bytes, which brings what follows it into the preview.
       const std::string text = R"("text":")" + std::string(600, 'x') + R"(")";
       for (const std::string& frame :
            {R"({"type":"PING","payload":{)" + text + R"(,"message":"Bearer s3cret"}})",
             R"({"type":"PING","payload":{)" + text + R"(},"token":{"value":"s3cret"}})"}) {
         const auto preview = protocol::server_frame_preview(frame);
         EXPECT_EQ(preview.find("s3cret"), std::string::npos) << preview;
       }
     }},
    {"NineGroupsInAnIpv6HostAreRefused",
     [] {
       EXPECT_FALSE(config::Url::parse("http://[1:2:3:4::5:6:7:8]/"));
       EXPECT_FALSE(config::Url::parse("http://[::1:2:3:4:5:6:7:8]/"));
       EXPECT_FALSE(config::Url::parse("http://[1:2:3:4:5:6:7:8::]/"));
       EXPECT_EQ(config::Url::parse("http://[::1:2:3:4:5:6:7]/")->host, "[0:1:2:3:4:5:6:7]");
       EXPECT_EQ(config::Url::parse("http://[1:2:3:4:5:6:7::]/")->host, "[1:2:3:4:5:6:7:0]");
     }},
};

class OutsideInput : public ::testing::TestWithParam<Row> {};

TEST_P(OutsideInput, IsHandled) { GetParam().check(); }

INSTANTIATE_TEST_SUITE_P(Found, OutsideInput, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::app
