// Each crash happens in a forked child, so the test process survives it.
#include "core/crash/fatal_handlers.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "core/crash/crash_reporter.hpp"
#include "core/crash/report_store.hpp"
#include "core/log/log.hpp"
#include "support/temp_dir.hpp"
#include "sanitized_build.hpp"

namespace qv::crash {
namespace {

namespace fs = std::filesystem;

volatile bool g_stop_recursion = false;
volatile int* g_null = nullptr;

[[gnu::noinline]] int overflow_stack(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (g_stop_recursion) return frame[0];
  return overflow_stack(depth + 1) + frame[0];
}

// An exception escaping here reaches std::terminate instead of the test framework.
void run_noexcept(const std::function<void()>& f) noexcept { f(); }

struct ChildEnd {
  bool signaled;
  int signal;
};

// Runs `crash` in a child with crash reporting set up on `dir`; bounded by an alarm.
ChildEnd crash_in_child(const fs::path& dir, const std::function<void()>& crash) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(20);
    CrashOptions options;
    options.release = release_name();
    options.report_dir = dir;
    auto guard = init_crash_reporting(options);
    if (!guard->handlers_installed()) ::_exit(90);
    QV_INFO("murmelin", "breadcrumb before the crash");
    QV_DEBUG("murmelin", "too fine for a breadcrumb");
    run_noexcept(crash);
    ::_exit(91);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFSIGNALED(status) != 0, WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status)};
}

CrashReport only_report(const fs::path& dir) {
  auto pending = pending_reports(dir);
  EXPECT_EQ(pending.size(), 1u);
  if (pending.empty()) return {};
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), kPartialSuffix);
  auto text = test::read_file(pending[0]);
  EXPECT_NE(text.find("release quillvox-desktop@1.0.0-beta.17\n"), std::string::npos) << text;
  auto r = parse_crash_report(text);
  EXPECT_TRUE(r.has_value());
  return r.value_or(CrashReport{});
}

TEST(FatalHandlers, SegmentationFaultWritesAReportAndStillKillsTheProcess) {
  QV_SKIP_UNDER_SANITIZERS("the sanitizer's handler takes the fatal signal first, reports it and ends the child itself");
  test::TempDir dir;
  auto end = crash_in_child(dir.path(), [] { *g_null = 1; });
  EXPECT_TRUE(end.signaled);
  EXPECT_EQ(end.signal, SIGSEGV);
  auto r = only_report(dir.path());
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.release, "quillvox-desktop@1.0.0-beta.17");
  EXPECT_EQ(r.environment, "production");
  EXPECT_EQ(r.signal_name, "SIGSEGV");
  EXPECT_EQ(r.address, "0x0");
  EXPECT_GT(r.time_ms, 0);
  EXPECT_FALSE(r.frames.empty());
  ASSERT_EQ(r.breadcrumbs.size(), 1u);
  EXPECT_EQ(r.breadcrumbs[0].message, "breadcrumb before the crash");
}

TEST(FatalHandlers, RaisedSignalsAreReported) {
  QV_SKIP_UNDER_SANITIZERS("the sanitizer's handler takes the fatal signal first, reports it and ends the child itself");
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    test::TempDir dir;
    auto end = crash_in_child(dir.path(), [sig] { ::raise(sig); });
    EXPECT_TRUE(end.signaled) << sig;
    EXPECT_EQ(end.signal, sig);
    EXPECT_EQ(only_report(dir.path()).signal, sig);
  }
}

TEST(FatalHandlers, StackOverflowIsCaughtOnTheAlternateStack) {
  QV_SKIP_UNDER_SANITIZERS("the sanitizer's handler takes the fatal signal first, reports it and ends the child itself");
  test::TempDir dir;
  auto end = crash_in_child(dir.path(), [] { overflow_stack(0); });
  EXPECT_TRUE(end.signaled);
  EXPECT_EQ(end.signal, SIGSEGV);
  EXPECT_TRUE(only_report(dir.path()).complete);
}

TEST(FatalHandlers, UncaughtExceptionGivesOneReportWithItsType) {
  test::TempDir dir;
  auto end = crash_in_child(dir.path(), [] { throw std::runtime_error("secret detail"); });
  EXPECT_TRUE(end.signaled);
  EXPECT_EQ(end.signal, SIGABRT);
  auto r = only_report(dir.path());
  EXPECT_EQ(r.reason, "uncaught exception");
  EXPECT_EQ(r.exception_type, "std::runtime_error");
  auto text = test::read_file(pending_reports(dir.path())[0]);
  EXPECT_EQ(text.find("secret detail"), std::string::npos);  // what() may carry anything
}

TEST(FatalHandlers, GuardEndRestoresHandlersAndRemovesTheUnusedFile) {
  QV_SKIP_UNDER_SANITIZERS("the handlers found before ours, and so restored, are the sanitizer's, not the defaults");
  test::TempDir dir;
  {
    CrashOptions options;
    options.release = release_name();
    options.report_dir = dir / "crashes";
    auto guard = init_crash_reporting(options);
    ASSERT_TRUE(guard->handlers_installed());
    EXPECT_TRUE(fatal_handlers_installed());
    EXPECT_FALSE(install_fatal_handlers({dir / "other", "r", "e", nullptr}).has_value());
    EXPECT_EQ(fs::status(dir / "crashes").permissions() & fs::perms::all, fs::perms::owner_all);
  }
  EXPECT_FALSE(fatal_handlers_installed());
  EXPECT_TRUE(fs::is_empty(dir / "crashes"));
  struct sigaction current {};
  ::sigaction(SIGSEGV, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

TEST(FatalHandlers, UnusableReportFolderIsNotFatal) {
  test::TempDir dir;
  test::write_file(dir / "file", "");
  CrashOptions options;
  options.report_dir = dir / "file" / "crashes";
  auto guard = init_crash_reporting(options);
  EXPECT_FALSE(guard->handlers_installed());
  EXPECT_FALSE(fatal_handlers_installed());
}

}  // namespace
}  // namespace qv::crash
