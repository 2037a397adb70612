#include "platform/process.hpp"

#include <signal.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "runtime/real_clock.hpp"
#include "support/log_capture.hpp"

namespace qv::platform {
namespace {

using std::chrono::milliseconds;

Command cmd(std::vector<std::string> argv, std::optional<std::string> input = {},
            std::vector<std::pair<std::string, std::string>> env = {}) {
  return Command{std::move(argv), std::move(env), std::move(input)};
}

class ProcessTest : public ::testing::Test {
 protected:
  runtime::RealClock clock;
};

TEST_F(ProcessTest, ChildPastItsLimitIsKilledAndReported) {
  test::LogCapture logs;
  auto child = ChildProcess::spawn(cmd({"/bin/sh", "-c", "sleep 5"}));
  ASSERT_TRUE(child.has_value()) << child.error().message;
  const pid_t pid = child->pid();
  const auto start = std::chrono::steady_clock::now();
  auto r = wait_with_timeout(*child, milliseconds(100), "set_clipboard(xclip)", clock);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), (ProcessError{ProcessError::Kind::TimedOut, "set_clipboard(xclip) timeout after 100ms"}));
  EXPECT_TRUE(logs.has(log::Level::Warn,
                       fmt::format("set_clipboard(xclip) timed out after 100ms, killing subprocess pid={}", pid)));
  EXPECT_LT(took, std::chrono::seconds(4));  // killed, not waited for
  EXPECT_EQ(::kill(pid, 0), -1);             // reaped: no such process any more
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(ProcessTest, ExitStatusOfTrueFalseAndASignal) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<int> code;
    std::string code_text;
  };
  const Case cases[] = {
      {{"true"}, 0, "Some(0)"},
      {{"false"}, 1, "Some(1)"},
      {{"/bin/sh", "-c", "exit 7"}, 7, "Some(7)"},
      {{"/bin/sh", "-c", "kill -9 $$"}, std::nullopt, "None"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    auto child = ChildProcess::spawn(cmd(c.argv));
    ASSERT_TRUE(child.has_value());
    auto st = wait_with_timeout(*child, kDefaultChildTimeLimit, "status", clock);
    ASSERT_TRUE(st.has_value()) << st.error().message;
    EXPECT_EQ(st->code, c.code);
    EXPECT_EQ(st->code_text(), c.code_text);
    EXPECT_EQ(st->success(), c.code == 0);
  }
  auto killed = run_process(cmd({"/bin/sh", "-c", "kill -9 $$"}), kDefaultChildTimeLimit, "sig", clock);
  ASSERT_TRUE(killed.has_value());
  EXPECT_EQ(killed->status.signal, SIGKILL);
}

TEST_F(ProcessTest, StdinRoundTripsThroughCatAndOutputsAreSeparate) {
  std::string big;
  for (int i = 0; i < 50'000; ++i) big += fmt::format("line {} ünïcode 中文\n", i);  // well past a pipe buffer
  auto r = run_process(cmd({"cat"}, big), milliseconds(10'000), "cat", clock);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(r->status.success());
  EXPECT_EQ(r->stdout_data.size(), big.size());
  EXPECT_EQ(r->stdout_data, big);

  auto both = run_process(cmd({"/bin/sh", "-c", "printf out; printf err >&2; printf %s \"$QV_TEST_VAR\""}, {},
                              {{"QV_TEST_VAR", "en_US.UTF-8"}}),
                          kDefaultChildTimeLimit, "sh", clock);
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->stdout_data, "outen_US.UTF-8");
  EXPECT_EQ(both->stderr_data, "err");
}

TEST_F(ProcessTest, NoShellIsInvolvedAndMissingProgramsFailToStart) {
  // The argument reaches the program verbatim; nothing expands it.
  auto echo = run_process(cmd({"printf", "%s", "$(id) `id`; *"}), kDefaultChildTimeLimit, "printf", clock);
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(echo->stdout_data, "$(id) `id`; *");

  auto missing = run_process(cmd({"qv-no-such-program-here"}), kDefaultChildTimeLimit, "missing", clock);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ProcessError::Kind::Spawn);
  EXPECT_EQ(missing.error().message, "No such file or directory");
  EXPECT_EQ(ChildProcess::spawn(cmd({})).error().kind, ProcessError::Kind::Spawn);
}

TEST_F(ProcessTest, RunProcessTimeLimitCoversEverything) {
  // A child that never reads its input and never exits: the limit still holds.
  auto r = run_process(cmd({"/bin/sh", "-c", "exec sleep 5"}, std::string(1 << 20, 'x')), milliseconds(100),
                       "stuck", clock);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ProcessError::Kind::TimedOut);
  EXPECT_EQ(r.error().message, "stuck timeout after 100ms");
}

TEST_F(ProcessTest, DroppedChildIsKilledAndReaped) {
  pid_t pid;
  {
    auto child = ChildProcess::spawn(cmd({"sleep", "5"}));
    ASSERT_TRUE(child.has_value());
    pid = child->pid();
  }
  EXPECT_EQ(::kill(pid, 0), -1);
}

}  // namespace
}  // namespace qv::platform
