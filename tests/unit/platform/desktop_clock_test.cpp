#include "platform/desktop_clock.hpp"

#include <gtest/gtest.h>

#include <future>

#include "runtime/virtual_clock.hpp"

namespace qv::platform {
namespace {

TEST(RuntimeDesktopClock, FollowsTheRuntimeClockAndRunsJobsOffItsThread) {
  runtime::VirtualClock virt;
  RuntimeDesktopClock clock(virt);
  const int64_t t0 = clock.now_ms();
  std::promise<std::thread::id> ran;
  clock.run_later(1000, [&] { ran.set_value(std::this_thread::get_id()); });
  auto done = ran.get_future();
  virt.advance_ms(999);
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  virt.advance_ms(1);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(done.get() != std::this_thread::get_id());
  EXPECT_EQ(clock.now_ms() - t0, 1000);
}

}  // namespace
}  // namespace qv::platform
