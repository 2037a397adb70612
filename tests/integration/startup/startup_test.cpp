// Runs the built program with a fresh home and reads what it logged at start.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "build_paths.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kProgram = fs::path(QV_BINARY_DIR) / "quillvox";
const std::string kLinePrefix = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The program under a clean environment rooted in `root`; stopped once `done`
// says enough was written (the application may keep running), or after 20 s.
class ProgramRun {
 public:
  ProgramRun(const fs::path& root, const std::string& state_home) : root_(root) {
    fs::create_directories(root / "home");
    std::vector<std::string> env = {"HOME=" + (root / "home").string(), "XDG_STATE_HOME=" + state_home,
                                    "XDG_CONFIG_HOME=" + (root / "config").string(),
                                    "XDG_DATA_HOME=" + (root / "data").string(), "QUILLVOX_CRASH_ENDPOINT=",
                                    "TZ=UTC"};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = (root / "stdout.txt").string();
    const std::string err = (root / "stderr.txt").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(root.c_str()) != 0) ::_exit(120);
      int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(o, 1);
      ::dup2(e, 2);
      char* argv[] = {const_cast<char*>(kProgram.c_str()), nullptr};
      ::execve(kProgram.c_str(), argv, envp.data());
      ::_exit(127);
    }
  }

  // Polls until `done` holds or the program ends; bounded.
  template <typename Pred>
  void wait_for(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return;
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
  }

  ~ProgramRun() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 250; ++i) {
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(20ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  std::string stderr_text() const { return read_if_exists(root_ / "stderr.txt"); }
  static std::string read_if_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) ? qv::test::read_file(p) : std::string();
  }

 private:
  fs::path root_;
  pid_t pid_ = -1;
};

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kProgram)) GTEST_SKIP() << "program not built: " << kProgram;
  }
  qv::test::TempDir tmp_;
};

TEST_F(Startup, FreshLogFileBeginsWithCrashInitThenStartingLine) {
  const fs::path log_dir = tmp_ / "state" / "Quillvox";
  const std::string mib(1024 * 1024, 'a');
  for (auto name : {"murmelin.log", "murmelin-1.log", "murmelin-2.log.gz"}) qv::test::write_file(log_dir / name, mib);

  const fs::path log_file = log_dir / "quillvox_rCURRENT.log";
  {
    ProgramRun run(tmp_.path(), (tmp_ / "state").string());
    run.wait_for([&] { return lines_of(ProgramRun::read_if_exists(log_file)).size() >= 2; });
    EXPECT_EQ(run.stderr_text().find("[logger] cleaned up 3 legacy log file(s) (3145728 bytes / 3.0 MB)\n"), 0u)
        << run.stderr_text();
  }
  auto lines = lines_of(qv::test::read_file(log_file));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(kLinePrefix + R"(\[INFO \] murmelin \xE2\x80\x94 Initializing crash reporting \(.+\))")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(kLinePrefix + R"(\[INFO \] murmelin \xE2\x80\x94 Starting Quillvox\.\.\.)")))
      << lines[1];
  EXPECT_FALSE(fs::exists(log_dir / "murmelin.log"));
  EXPECT_TRUE(fs::is_directory(log_dir / "crashes"));
}

TEST_F(Startup, LogFolderThatCannotBeCreatedStillStartsOnStandardError) {
  qv::test::write_file(tmp_ / "state", "a file where the state folder should be");
  ProgramRun run(tmp_.path(), (tmp_ / "state").string());
  run.wait_for([&] { return run.stderr_text().find("Starting Quillvox...") != std::string::npos; });
  auto lines = lines_of(run.stderr_text());
  ASSERT_GE(lines.size(), 2u) << run.stderr_text();
  EXPECT_EQ(lines[0], "[logger] failed to create log directory " + (tmp_ / "state" / "Quillvox").string() +
                          ", fallback to stderr only");
  bool started = false;
  for (const auto& l : lines)
    started |= std::regex_match(l, std::regex(kLinePrefix + R"(\[INFO \] murmelin \xE2\x80\x94 Starting Quillvox\.\.\.)"));
  EXPECT_TRUE(started) << run.stderr_text();
}

}  // namespace
