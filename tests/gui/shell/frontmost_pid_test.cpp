// The pid behind the active window when the window does not name it
// (_NET_WM_PID unset): the X server's record answers.
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/linux/ewmh_frontmost.hpp"
#include "runtime/real_clock.hpp"
#include "x11_client.hpp"

namespace qv::platform::linux_backend {
namespace {

TEST(FrontmostPid, WindowWithoutItsPidPropertyIsAnsweredByTheServer) {
  struct Close {
    ~Close() { gui::close_bare_window(); }
  } close;
  ASSERT_TRUE(gui::open_bare_active_window()) << "the window manager did not activate the window";
  runtime::RealClock clock;
  EwmhFrontmost frontmost(clock);
  EXPECT_EQ(frontmost.frontmost_pid(), std::nullopt) << "the window has no _NET_WM_PID";
  const ToolAnswer answer = frontmost.query_frontmost_pid_tool();
  ASSERT_TRUE(answer.started);
  EXPECT_EQ(answer.exit_code, 0);
  EXPECT_EQ(answer.output, std::to_string(::getpid()));
}

}  // namespace
}  // namespace qv::platform::linux_backend
