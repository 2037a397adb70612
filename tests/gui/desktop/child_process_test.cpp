#include "platform/linux/child_process.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/log_capture.hpp"

namespace qv::platform::linux_backend {
namespace {

ChildSpec sh(const std::string& script, int64_t limit_ms = 2000) {
  ChildSpec spec;
  spec.argv = {"sh", "-c", script};
  spec.capture_stdout = true;
  spec.limit_ms = limit_ms;
  spec.label = "set_clipboard(xclip)";
  return spec;
}

TEST(ChildProcess, ExitOutcomes) {
  auto ok = run_child(sh("printf 'out'"));
  EXPECT_TRUE(ok.error.empty());
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.output, "out");

  auto failed = run_child(sh("exit 3"));
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_EQ(exit_status_debug(failed.exit_code), "Some(3)");

  auto signalled = run_child(sh("kill -9 $$"));
  EXPECT_EQ(signalled.exit_code, std::nullopt);
  EXPECT_EQ(exit_status_debug(signalled.exit_code), "None");

  ChildSpec missing;
  missing.argv = {"qv-no-such-tool-here"};
  auto absent = run_child(missing);
  EXPECT_FALSE(absent.error.empty());
  EXPECT_FALSE(absent.timed_out);
}

TEST(ChildProcess, InputEnvironmentAndEarlyExit) {
  auto spec = sh("cat; printf ' %s' \"$LANG\"");
  spec.stdin_bytes = "语音 input";
  spec.env_set = {{"LANG", "en_US.UTF-8"}};
  auto out = run_child(spec);
  EXPECT_EQ(out.output, "语音 input en_US.UTF-8");

  // A child that does not read its input must not take this process down
  // with SIGPIPE.
  auto early = sh("exit 0");
  early.stdin_bytes = std::string(1 << 20, 'x');
  auto r = run_child(early);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(ChildProcess, HangingChildIsKilledAtTheLimit) {
  test::LogCapture logs;
  const auto t0 = std::chrono::steady_clock::now();
  auto out = run_child(sh("sleep 30", 300));
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(out.timed_out);
  EXPECT_EQ(out.error, "set_clipboard(xclip) timeout after 300ms");
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_TRUE(logs.contains("set_clipboard(xclip) timed out after 300ms, killing subprocess pid="));
}

}  // namespace
}  // namespace qv::platform::linux_backend
