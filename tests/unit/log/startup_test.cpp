#include "core/log/startup.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "build_config.hpp"
#include "core/log/logger.hpp"
#include "stderr_capture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace qv::log {
namespace {

namespace fs = std::filesystem;

// Every test here installs the process-wide logger; put it back afterwards.
class StartLogging : public ::testing::Test {
 protected:
  void TearDown() override { shutdown(); }
  env::Paths paths_for(const fs::path& state_home) {
    env::Paths p = env::Paths::from_env(env::MapEnv{});
    p.state_home = state_home;
    return p;
  }
  test::TempDir tmp_;
};

TEST_F(StartLogging, WritesTheFileLoggerInTheHomeLogFolderAfterLegacyCleanUp) {
  const fs::path dir = tmp_ / "state" / "Quillvox";
  const std::string mib(1024 * 1024, 'a');
  for (auto name : {"murmelin.log", "murmelin.1.log", "murmelin.2.log.gz"}) test::write_file(dir / name, mib);
  test::write_file(dir / "quillvox_r00003.log", "kept");

  test::StderrCapture err;
  auto started = start_logging(paths_for(tmp_ / "state"), env::MapEnv{});
  QV_INFO("murmelin", "hello {}", 1);
  QV_DEBUG("murmelin", "filtered");
  auto stderr_text = err.text();

  EXPECT_EQ(started.output, LogOutput::File);
  EXPECT_EQ(started.dir, dir);
  EXPECT_EQ(stderr_text, "[logger] cleaned up 3 legacy log file(s) (3145728 bytes / 3.0 MB)\n");
  EXPECT_TRUE(fs::exists(dir / "quillvox_r00003.log"));
  auto text = test::read_file(dir / "quillvox_rCURRENT.log");
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[INFO \] murmelin \xE2\x80\x94 hello 1\n)")))
      << text;
}

TEST_F(StartLogging, FallbackFoldersAreNeverCleanedUp) {
  // No state folder: the logs go below the application-support folder.
  env::Paths p = env::Paths::from_env(env::MapEnv{});
  p.config_home = tmp_ / "config";
  const fs::path dir = tmp_ / "config" / "Quillvox" / "logs";
  test::write_file(dir / "murmelin.log", "not ours to delete here");
  test::StderrCapture err;
  auto started = start_logging(p, env::MapEnv{});
  EXPECT_EQ(started.output, LogOutput::File);
  EXPECT_EQ(started.dir, dir);
  EXPECT_TRUE(fs::exists(dir / "murmelin.log"));
  EXPECT_EQ(err.text(), "");
}

TEST_F(StartLogging, FolderThatCannotBeCreatedFallsBackToStandardError) {
  test::write_file(tmp_ / "state", "a file where a folder is expected");  // ENOTDIR, also as root
  test::StderrCapture err;
  auto started = start_logging(paths_for(tmp_ / "state"), env::MapEnv{});
  QV_INFO("murmelin", "still logging");
  QV_DEBUG("murmelin", "filtered");
  auto text = err.text();
  EXPECT_EQ(started.output, LogOutput::StderrOnly);
  const std::string first = "[logger] failed to create log directory " + (tmp_ / "state" / "Quillvox").string() +
                            ", fallback to stderr only\n";
  ASSERT_TRUE(text.starts_with(first)) << text;
  EXPECT_TRUE(std::regex_match(text.substr(first.size()),
                               std::regex(R"(\S+ \S+ \[INFO \] murmelin \xE2\x80\x94 still logging\n)")))
      << text;
}

TEST_F(StartLogging, FileLoggerFailureFallsBackToStandardError) {
  const fs::path dir = tmp_ / "state" / "Quillvox";
  fs::create_directories(dir / "quillvox_rCURRENT.log");  // a folder where the file must go
  test::StderrCapture err;
  auto started = start_logging(paths_for(tmp_ / "state"), env::MapEnv{});
  QV_WARN("", "no module");
  auto text = err.text();
  EXPECT_EQ(started.output, LogOutput::StderrOnly);
  EXPECT_TRUE(text.starts_with("[logger] failed to start file logger: cannot open " +
                               (dir / "quillvox_rCURRENT.log").string()))
      << text;
  EXPECT_NE(text.find("[WARN ] <unknown> \xE2\x80\x94 no module\n"), std::string::npos) << text;
}

TEST_F(StartLogging, FilterComesFromTheEnvironment) {
  test::StderrCapture err;
  start_logging(paths_for(tmp_ / "state"),
                env::MapEnv{{std::string(build::kLogFilterEnv), "warn,murmelin_lib::audio=debug"}});
  test::LogCapture capture;
  QV_INFO("murmelin", "dropped");
  QV_DEBUG("murmelin_lib::audio::capture", "kept");
  EXPECT_EQ(err.text(), "");
  auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "kept");
  auto text = test::read_file(tmp_ / "state" / "Quillvox" / "quillvox_rCURRENT.log");
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  EXPECT_NE(text.find("[DEBUG] murmelin_lib::audio::capture \xE2\x80\x94 kept"), std::string::npos);
}

TEST_F(StartLogging, SmallFileLimitRotates) {
  test::StderrCapture err;
  start_logging(paths_for(tmp_ / "state"), env::MapEnv{}, LoggingOptions{.file_limit_bytes = 10});
  QV_INFO("murmelin", "one");
  QV_INFO("murmelin", "two");
  EXPECT_TRUE(fs::exists(tmp_ / "state" / "Quillvox" / "quillvox_r00001.log"));
}

}  // namespace
}  // namespace qv::log
