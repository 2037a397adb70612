#include <gtest/gtest.h>

#include "core/text/utf8.hpp"
#include "protocol/log_preview.hpp"

namespace qv::protocol {
namespace {

TEST(Utf8Prefix, NeverSplitsACharacter) {
  std::string s(498, 'a');
  s += "\xE4\xB8\xAD";  // bytes 498..500: the 500-byte cut falls inside it
  s += std::string(99, 'b');
  EXPECT_EQ(s.size(), 600u);
  EXPECT_EQ(text::utf8_prefix(s, 500).size(), 498u);
  EXPECT_EQ(text::utf8_prefix(s, 501).size(), 501u);
  EXPECT_EQ(text::utf8_prefix("short", 500), "short");
}

TEST(FramePreview, RedactsCredentialsAndText) {
  EXPECT_EQ(server_frame_preview(R"({"type":"PING","note":"Bearer abc"})"), "[REDACTED, len=35]");
  EXPECT_EQ(server_frame_preview(R"({"type":"AUTH_SUCCESS"})"), "[REDACTED, len=23]");
  EXPECT_EQ(server_frame_preview("not json at all"), "[REDACTED, len=15]");
  EXPECT_EQ(server_frame_preview(R"({"type":"ASR_PARTIAL","payload":{"text":"secret words","round_id":"r"}})"),
            R"({"type":"ASR_PARTIAL","payload":{"text":"[len=12]","round_id":"r"}})");
  // A credential past the 500-byte window is still masked, since text keys
  // are masked wherever they appear.
  std::string late = R"({"type":"PING","pad":")" + std::string(600, 'x') + R"(","payload":{"refined_text":"zzz"}})";
  auto p = server_frame_preview(late);
  EXPECT_EQ(p.find("zzz"), std::string::npos);
  EXPECT_LE(p.size(), 500u);
}

// JSON escapes hide a credential word from a look at the raw frame; the
// preview writes them out, so it is checked as written.
TEST(FramePreview, EscapedCredentialWordsAreRedactedToo) {
  for (const std::string frame : {R"({"type":"PING","note":"\u0042earer abc"})", R"({"type":"PING","\u0074oken":{"v":"abc"}})",
                                  R"({"type":"PING","note":"\u0041UTH abc"})"}) {
    EXPECT_EQ(server_frame_preview(frame), "[REDACTED, len=" + std::to_string(frame.size()) + "]") << frame;
    EXPECT_EQ(client_frame_preview(frame), "[REDACTED, len=" + std::to_string(frame.size()) + "]") << frame;
  }
}

TEST(EscapeForLog, ControlCharactersCannotForgeLines) {
  EXPECT_EQ(escape_for_log("a\nb\x01" "c\t\xE4\xB8\xAD"), "a\\nb\\u0001c\\t\xE4\xB8\xAD");
  EXPECT_EQ(escape_for_log("nel\xC2\x85" "csi\xC2\x9B" "ls\xE2\x80\xA8" "ps\xE2\x80\xA9"),
            "nel\\u0085csi\\u009bls\\u2028ps\\u2029");
}

}  // namespace
}  // namespace qv::protocol
