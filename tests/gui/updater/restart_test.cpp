// The restart after an update on the real desktop shell: the process
// re-executes the program at the path it was started from (now the new
// version) and, having released the single-instance name, becomes the
// primary instance again.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace qv::test {
namespace {

namespace fs = std::filesystem;
const fs::path kProbe = fs::path(QV_BINARY_DIR) / "tests" / "gui_restart_probe";

// The exit status, or none when the process did not end within `limit` (it is then killed).
std::optional<int> wait_bounded(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return std::nullopt;
}

TEST(UpdateRestart, ReexecutesTheInstalledNewVersionAsThePrimaryInstance) {
  ASSERT_TRUE(fs::exists(kProbe)) << kProbe;
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  TempDir dir;
  const fs::path install = dir / "lib/probe";
  fs::create_directories(install / "bin");
  fs::copy_file(kProbe, install / "bin/probe");
  write_file(install / "VERSION", "1\n");
  const std::string log = (dir / "probe.log").string();

  const std::string log_env = "QV_PROBE_LOG=" + log;
  const std::string id_env = "QV_PROBE_APP_ID=com.murmelin.restartprobe" + std::to_string(getpid());
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(const_cast<char*>(log_env.c_str()));
  env.push_back(const_cast<char*>(id_env.c_str()));
  env.push_back(nullptr);
  const std::string program = (install / "bin/probe").string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.data()), 0);

  EXPECT_EQ(wait_bounded(pid, std::chrono::seconds(60)), 0);
  const std::string p = std::to_string(pid);
  EXPECT_EQ(read_file(log), "start 1 " + p + "\nstart 2 " + p + "\n");
  EXPECT_EQ(read_file(install / "VERSION"), "2\n");
}

}  // namespace
}  // namespace qv::test
