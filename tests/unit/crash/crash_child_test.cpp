// The crash reporter in a program of its own (tests/programs/qv_crash_child),
// started as a user would start it: from a folder under a home folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "build_paths.hpp"
#include "core/crash/fatal_handlers.hpp"
#include "core/crash/report_store.hpp"
#include "support/temp_dir.hpp"
#include "sanitized_build.hpp"

namespace qv::crash {
namespace {

namespace fs = std::filesystem;

const std::string kMarker = "qvmarker-jdoe";

struct Child {
  pid_t pid = -1;
  int out = -1;
};

// A home folder named after the marker (as a user's is), holding a copy of the
// child program, which runs from there.
struct MarkedHome {
  test::TempDir dir;
  fs::path home = dir / kMarker;
  fs::path program = home / "apps" / "qv_crash_child";
  fs::path crashes = home / ".local" / "state" / "Quillvox" / "crashes";

  MarkedHome() {
    fs::create_directories(program.parent_path());
    fs::copy_file(fs::path(QV_BINARY_DIR) / "tests" / "qv_crash_child", program);
    fs::permissions(program, fs::perms::owner_all);
  }

  Child start(const char* mode) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addchdir_np(&fa, program.parent_path().c_str());
    std::string arg0 = program.string(), arg1 = mode;
    std::string env_home = "HOME=" + home.string();
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    char* envp[] = {env_home.data(), nullptr};
    Child c;
    if (posix_spawn(&c.pid, arg0.c_str(), &fa, nullptr, argv, envp) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    c.out = fds[0];
    return c;
  }

  static bool ready(const Child& c) {
    pollfd p{c.out, POLLIN, 0};
    char buf[16] = {};
    return c.pid > 0 && ::poll(&p, 1, 20000) == 1 && ::read(c.out, buf, sizeof buf) > 0 &&
           std::string_view(buf).starts_with("ready");
  }

  // The signal that ended the child; -1 when it exited.
  static int end(Child& c) {
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    ::close(c.out);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }

  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(crashes)) out.push_back(e.path().filename());
    return out;
  }
};

std::string build_id_by_readelf(const fs::path& program) {
  std::string out;
  if (FILE* p = ::popen(("readelf -n '" + program.string() + "' 2>/dev/null").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  std::smatch m;
  return std::regex_search(out, m, std::regex("Build ID: ([0-9a-f]+)")) ? m[1].str() : "";
}

TEST(CrashChild, ReportNamesNoFolderAndCarriesTheBuildId) {
  QV_SKIP_UNDER_SANITIZERS("the sanitizer's handler takes the fatal signal first, reports it and ends the child itself");
  MarkedHome h;
  Child c = h.start("crash");
  ASSERT_TRUE(MarkedHome::ready(c));
  ASSERT_EQ(MarkedHome::end(c), SIGSEGV);
  auto pending = pending_reports(h.crashes);
  ASSERT_EQ(pending.size(), 1u);
  const std::string text = test::read_file(pending[0]);
  EXPECT_EQ(text.find(kMarker), std::string::npos) << text;

  auto report = parse_crash_report(text);
  ASSERT_TRUE(report);
  const std::string expected_id = build_id_by_readelf(h.program);
  ASSERT_FALSE(expected_id.empty()) << "the test program has no build id";
  EXPECT_EQ(report->build_id, expected_id);
  bool own_frame = false;
  for (const auto& f : report->frames) own_frame |= f.package == "qv_crash_child";
  EXPECT_TRUE(own_frame) << text;
  ASSERT_FALSE(report->breadcrumbs.empty());
  EXPECT_EQ(report->breadcrumbs.back().message, "Working in ~/apps");
}

std::string pid_partial(pid_t pid) { return "report-" + std::to_string(pid) + "-"; }

bool holds(const std::vector<fs::path>& files, const std::string& prefix) {
  for (const auto& f : files)
    if (f.string().starts_with(prefix) && f.extension() == kPartialSuffix) return true;
  return false;
}

TEST(CrashChild, KilledRunsLeaveNoGrowingFolderAndARunningOneKeepsItsFile) {
  MarkedHome h;
  for (int sig : {SIGKILL, SIGTERM, SIGKILL, SIGTERM}) {
    SCOPED_TRACE(sig);
    Child c = h.start("wait");
    ASSERT_TRUE(MarkedHome::ready(c));
    // The file of the run killed before is gone; only this run's is there.
    const auto files = h.files();
    EXPECT_EQ(files.size(), 1u);
    EXPECT_TRUE(holds(files, pid_partial(c.pid)));
    ::kill(c.pid, sig);
    EXPECT_EQ(MarkedHome::end(c), sig);
  }
  // A second instance (a deep-link launch) starting next to a running one
  // leaves the running one's file alone.
  Child first = h.start("wait");
  ASSERT_TRUE(MarkedHome::ready(first));
  Child second = h.start("wait");
  ASSERT_TRUE(MarkedHome::ready(second));
  const auto files = h.files();
  EXPECT_EQ(files.size(), 2u);
  EXPECT_TRUE(holds(files, pid_partial(first.pid)));
  EXPECT_TRUE(holds(files, pid_partial(second.pid)));
  for (Child* c : {&first, &second}) {
    ::kill(c->pid, SIGKILL);
    MarkedHome::end(*c);
  }
}

}  // namespace
}  // namespace qv::crash
