#include "core/log/format.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace qv::log {
namespace {

using namespace std::chrono;

class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override { set_tz("UTC"); }
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }
  static void set_tz(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  static std::string line(system_clock::time_point t, Level level, std::string_view target, std::string_view msg) {
    std::string out;
    format_log_line(out, t, Record{level, target, msg, {}});
    return out;
  }
  // 2025-03-01 14:02:03.045 UTC plus a fraction of a millisecond that must be dropped.
  const system_clock::time_point t_ = sys_days{year{2025} / 3 / 1} + 14h + 2min + 3s + 45ms + 900us;
};

TEST_F(FormatTest, GoldenLinePerLevel) {
  const std::pair<Level, std::string> cases[] = {
      {Level::Error, "2025-03-01 14:02:03.045 [ERROR] murmelin_lib::commands \xE2\x80\x94 boom"},
      {Level::Warn, "2025-03-01 14:02:03.045 [WARN ] murmelin_lib::commands \xE2\x80\x94 boom"},
      {Level::Info, "2025-03-01 14:02:03.045 [INFO ] murmelin_lib::commands \xE2\x80\x94 boom"},
      {Level::Debug, "2025-03-01 14:02:03.045 [DEBUG] murmelin_lib::commands \xE2\x80\x94 boom"},
      {Level::Trace, "2025-03-01 14:02:03.045 [TRACE] murmelin_lib::commands \xE2\x80\x94 boom"},
  };
  for (const auto& [level, expected] : cases) EXPECT_EQ(line(t_, level, "murmelin_lib::commands", "boom"), expected);
}

TEST_F(FormatTest, RecordWithoutTargetShowsUnknown) {
  EXPECT_EQ(line(t_, Level::Info, "", "Starting Quillvox..."),
            "2025-03-01 14:02:03.045 [INFO ] <unknown> \xE2\x80\x94 Starting Quillvox...");
}

TEST_F(FormatTest, UsesLocalTimeAndFloorsBeforeTheEpoch) {
  set_tz("UTC-2");  // POSIX sign: two hours east of UTC
  EXPECT_EQ(line(t_, Level::Info, "murmelin", "x"), "2025-03-01 16:02:03.045 [INFO ] murmelin \xE2\x80\x94 x");
  set_tz("UTC");
  EXPECT_EQ(line(system_clock::time_point{} - 1ms, Level::Info, "murmelin", "x"),
            "1969-12-31 23:59:59.999 [INFO ] murmelin \xE2\x80\x94 x");
}

TEST_F(FormatTest, AppendsToTheWriter) {
  std::string out = "prefix|";
  format_log_line(out, t_, Record{Level::Info, "a", "b", {}});
  EXPECT_EQ(out, "prefix|2025-03-01 14:02:03.045 [INFO ] a \xE2\x80\x94 b");
}

// Whatever a field holds, a record stays one line: C0 and C1 controls, DEL,
// the Unicode line breaks and bytes that are not UTF-8 are written as escapes.
TEST_F(FormatTest, EveryLineBreakAndControlIsEscapedOnce) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain text, \xE4\xB8\xAD and \\ stay", "plain text, \xE4\xB8\xAD and \\ stay"},
      {"a\nb", "a\\nb"},
      {"a\r\nforged [ERROR] line", "a\\r\\nforged [ERROR] line"},
      {"tab\tbell\x07" "esc\x1B[31m", "tab\\tbell\\u0007esc\\u001b[31m"},
      {std::string_view("nul\0x", 5), "nul\\u0000x"},
      {"del\x7F", "del\\u007f"},
      {"nel\xC2\x85" "csi\xC2\x9B", "nel\\u0085csi\\u009b"},
      {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\u2028ps\\u2029"},
      {"bad\xFF\xC0\xAFutf8\xE2\x80", "bad\\xff\\xc0\\xafutf8\\xe2\\x80"},
      // Escaping twice gives the same line: text escaped earlier is not doubled.
      {"a\\nb \\u2028", "a\\nb \\u2028"},
  };
  for (const auto& [message, shown] : cases) {
    const std::string got = line(t_, Level::Info, "t", message);
    EXPECT_EQ(got, "2025-03-01 14:02:03.045 [INFO ] t \xE2\x80\x94 " + std::string(shown)) << message;
  }
  EXPECT_EQ(line(t_, Level::Info, "mod\nule", "m"), "2025-03-01 14:02:03.045 [INFO ] mod\\nule \xE2\x80\x94 m");
}

}  // namespace
}  // namespace qv::log
