// Our own X connections against a server that answers a request with an
// error: a window can close between the query for the active window and the
// reads of its properties.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include "platform/linux/x11_connection.hpp"

namespace qv::platform::linux_backend {
namespace {

// Xlib's default is to end the process on any error; the error must cost the
// answer only.
TEST(X11Connection, AWindowThatHasGoneAnswersNothingAndTheConnectionGoesOn) {
  X11Connection x;
  ASSERT_NE(x.display(), nullptr);
  auto lock = x.lock();
  const ::Window gone = XCreateSimpleWindow(x.display(), DefaultRootWindow(x.display()), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(x.display(), gone);
  XSync(x.display(), False);
  EXPECT_EQ(x.window_pid(gone), std::nullopt);
  EXPECT_EQ(x.window_class(gone), std::nullopt);
  const ::Window alive = XCreateSimpleWindow(x.display(), DefaultRootWindow(x.display()), 0, 0, 10, 10, 0, 0, 0);
  const long pid = 42;
  XChangeProperty(x.display(), alive, x.atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  EXPECT_EQ(x.window_pid(alive), 42) << "the connection still answers";
  XDestroyWindow(x.display(), alive);
}

}  // namespace
}  // namespace qv::platform::linux_backend
