#include <gtest/gtest.h>

#include <thread>

#include "core/log/logger.hpp"
#include "core/log/sinks.hpp"
#include "support/log_capture.hpp"

namespace qv::log {
namespace {

class MemorySink final : public Sink {
 public:
  void write(const Record& r) override {
    std::lock_guard lock(mutex_);
    lines.push_back(std::string(r.target) + "|" + std::string(r.message));
  }
  std::mutex mutex_;
  std::vector<std::string> lines;
};

class Dispatch : public ::testing::Test {
 protected:
  void TearDown() override { shutdown(); }
};

TEST_F(Dispatch, BeforeInstallObserversSeeEveryLevel) {
  ASSERT_FALSE(installed());
  EXPECT_FALSE(enabled(Level::Debug, "murmelin"));  // nobody would see it
  EXPECT_TRUE(enabled(Level::Info, "murmelin"));
  test::LogCapture capture;
  QV_TRACE("murmelin", "fine detail");
  EXPECT_TRUE(capture.has(Level::Trace, "fine detail"));
}

TEST_F(Dispatch, InstalledFilterAppliesToSinksAndObservers) {
  auto sink = std::make_shared<MemorySink>();
  install(*LogFilter::parse("warn,murmelin_lib::audio=debug"), {sink});
  test::LogCapture capture;
  QV_INFO("murmelin", "dropped");
  QV_DEBUG("murmelin_lib::audio", "kept {}", 1);
  QV_TRACE("murmelin_lib::audio", "dropped too");
  EXPECT_FALSE(enabled(Level::Info, "murmelin"));
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"murmelin_lib::audio|kept 1"}));
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].message, "kept 1");

  shutdown();
  EXPECT_TRUE(enabled(Level::Trace, "murmelin"));  // the capture still observes
  QV_ERROR("murmelin", "after shutdown");
  EXPECT_EQ(sink->lines.size(), 1u);
}

TEST_F(Dispatch, ConcurrentWritersProduceWholeLines) {
  auto sink = std::make_shared<MemorySink>();
  install(LogFilter::info(), {sink});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) QV_INFO("murmelin", "t{} i{}", t, i);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(sink->lines.size(), 800u);
}

}  // namespace
}  // namespace qv::log
