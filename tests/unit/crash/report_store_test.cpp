#include "core/crash/report_store.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace qv::crash {
namespace {

namespace fs = std::filesystem;

const char* kReport =
    "QVCRASH 1\n"
    "release quillvox-desktop@1.0.0-beta.17\n"
    "environment production\n"
    "build_id 5f2c0a9e\n"
    "time_ms 1700000000123\n"
    "signal 11 SIGSEGV\n"
    "code 1\n"
    "address 0x0\n"
    "backtrace\n"
    "/home/alice/bin/quillvox(_ZN2qv3app3runEv+0x1a) [0x55d0c0de1234]\n"
    "/lib/x86_64-linux-gnu/libc.so.6(+0x271ca) [0x7f00000271ca]\n"
    "[0x7f0000001000]\n"
    "end-backtrace\n"
    "crumb 1700000000000 3 murmelin\tStarting Quillvox...\n"
    "crumb 1700000000100 2 murmelin_lib::audio\tdevice gone\n"
    "end\n";

TEST(CrashReportFile, FrameLines) {
  auto f = parse_frame_line("/home/alice/bin/quillvox(_ZN2qv3app3runEv+0x1a) [0x55d0c0de1234]");
  EXPECT_EQ(f.package, "quillvox");
  EXPECT_EQ(f.symbol, "_ZN2qv3app3runEv");
  EXPECT_EQ(f.function, "qv::app::run()");
  EXPECT_EQ(f.instruction_addr, "0x55d0c0de1234");
  f = parse_frame_line("/lib/x86_64-linux-gnu/libc.so.6(+0x271ca) [0x7f00000271ca]");
  EXPECT_EQ(f.package, "libc.so.6");
  EXPECT_EQ(f.symbol, "");
  f = parse_frame_line("[0x7f0000001000]");
  EXPECT_EQ(f.package, "");
  EXPECT_EQ(f.instruction_addr, "0x7f0000001000");
}

TEST(CrashReportFile, ParsesAndBuildsTheEvent) {
  auto r = parse_crash_report(kReport);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->complete);
  EXPECT_EQ(r->signal, 11);
  EXPECT_EQ(r->frames.size(), 3u);
  EXPECT_EQ(r->breadcrumbs.size(), 2u);

  auto id = new_event_id();
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(id[12], '4');
  auto j = crash_event_json(*r, id);
  EXPECT_EQ(j["event_id"], id);
  EXPECT_EQ(j["release"], "quillvox-desktop@1.0.0-beta.17");
  EXPECT_EQ(j["environment"], "production");
  EXPECT_EQ(j["level"], "fatal");
  EXPECT_EQ(j["debug_meta"]["images"][0]["code_id"], "5f2c0a9e");
  EXPECT_EQ(j["timestamp"], "2023-11-14T22:13:20.123Z");
  const auto& ex = j["exception"]["values"][0];
  EXPECT_EQ(ex["type"], "SIGSEGV");
  EXPECT_EQ(ex["value"], "Fatal signal 11 (SIGSEGV), code 1, address 0x0");
  EXPECT_EQ(ex["mechanism"]["type"], "signalhandler");
  const auto& frames = ex["stacktrace"]["frames"];
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2]["function"], "qv::app::run()");  // innermost last
  EXPECT_EQ(frames[2]["package"], "quillvox");
  const auto& crumbs = j["breadcrumbs"]["values"];
  ASSERT_EQ(crumbs.size(), 2u);
  EXPECT_EQ(crumbs[1]["level"], "warning");
  EXPECT_EQ(crumbs[1]["category"], "murmelin_lib::audio");
  EXPECT_EQ(crumbs[1]["message"], "device gone");
  // Folders of the machine (and the user name in them) stay out of the event.
  EXPECT_EQ(j.dump().find("alice"), std::string::npos);
  EXPECT_FALSE(j.contains("user"));
  EXPECT_FALSE(j.contains("server_name"));
}

TEST(CrashReportFile, TerminateReportAndRejects) {
  auto r = parse_crash_report(
      "QVCRASH 1\nrelease r\nenvironment production\nsignal 6 SIGABRT\nreason uncaught exception\n"
      "exception_type St13runtime_error\nbacktrace\nend-backtrace\n");
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->complete);
  auto ex = crash_event_json(*r, new_event_id())["exception"]["values"][0];
  EXPECT_EQ(ex["type"], "std::runtime_error");
  EXPECT_EQ(ex["value"], "uncaught exception");
  EXPECT_EQ(ex["mechanism"]["type"], "terminate");
  EXPECT_FALSE(crash_event_json(*r, new_event_id()).contains("debug_meta"));  // no build id known
  EXPECT_FALSE(parse_crash_report("hello\n").has_value());
  EXPECT_FALSE(parse_crash_report("").has_value());
}

TEST(CrashReportFolder, PendingAndInterruptedReports) {
  test::TempDir dir;
  test::write_file(dir / "report-1-a.crash", kReport);
  test::write_file(dir / "report-2-b.crash", kReport);
  test::write_file(dir / "notes.txt", "x");
  // A pid that cannot be alive (beyond pid_max) stands for a process that died mid-write.
  test::write_file(dir / "report-999999999-c.partial", "QVCRASH 1\nrelease r\n");
  test::write_file(dir / "report-999999998-d.partial", "");
  test::write_file(dir / ("report-" + std::to_string(::getpid()) + "-e.partial"), "");  // our own: live
  recover_interrupted_reports(dir.path());
  EXPECT_FALSE(fs::exists(dir / "report-999999998-d.partial"));
  EXPECT_TRUE(fs::exists(dir / ("report-" + std::to_string(::getpid()) + "-e.partial")));
  auto pending = pending_reports(dir.path());
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0].filename(), "report-1-a.crash");
  EXPECT_EQ(pending[2].filename(), "report-999999999-c.crash");
}

}  // namespace
}  // namespace qv::crash
