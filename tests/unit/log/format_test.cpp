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

}  // namespace
}  // namespace qv::log
