// Modifiers the user holds while text is typed through XTest: released for
// the typing, pressed again only while a keyboard of the user's still holds
// them. The user's keyboard is the server's own (non-XTest) keyboard device,
// driven here through XTest's per-device requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/text/utf8.hpp"
#include "platform/linux/xtest_keys.hpp"

// Xlib last: its macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace qv {
namespace {

// The first slave keyboard that is not an XTest device.
XDevice* users_keyboard(Display* d) {
  int n = 0;
  XDeviceInfo* list = XListInputDevices(d, &n);
  XDevice* dev = nullptr;
  for (int i = 0; i < n && dev == nullptr; ++i) {
    if (list[i].use != IsXExtensionKeyboard) continue;
    if (std::string(list[i].name).find("XTEST") != std::string::npos) continue;
    dev = XOpenDevice(d, list[i].id);
  }
  XFreeDeviceList(list);
  return dev;
}

bool core_down(Display* d, KeyCode kc) {
  char keys[32];
  XQueryKeymap(d, keys);
  return (keys[kc / 8] & (1 << (kc % 8))) != 0;
}

// More distinct characters than there are spare keycodes: the typing has to
// wait for rebound keys, which leaves time to let go of a modifier meanwhile.
std::u32string long_chunk() {
  std::u32string text;
  for (char32_t c = U'\u4E00'; text.size() < 120; c += 7) text.push_back(c);
  return text;
}

// Control on the user's keyboard, from a connection of its own.
void user_control(bool down) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return;
  if (XDevice* dev = users_keyboard(d)) {
    XTestFakeDeviceKeyEvent(d, dev, XKeysymToKeycode(d, XK_Control_L), down ? True : False, nullptr, 0, CurrentTime);
    XSync(d, False);
    XCloseDevice(d, dev);
  }
  XCloseDisplay(d);
}

struct Keyboard {
  Display* d = XOpenDisplay(nullptr);
  XDevice* dev = d != nullptr ? users_keyboard(d) : nullptr;
  KeyCode ctrl = d != nullptr ? XKeysymToKeycode(d, XK_Control_L) : 0;

  void user(bool down) {
    XTestFakeDeviceKeyEvent(d, dev, ctrl, down ? True : False, nullptr, 0, CurrentTime);
    XSync(d, False);
  }
  ~Keyboard() {
    if (d == nullptr) return;
    if (dev != nullptr) {
      user(false);
      XCloseDevice(d, dev);
    }
    XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
  }
};

TEST(XTestModifiers, HeldThroughoutComesBackDownLetGoMeanwhileStaysUp) {
  Keyboard kb;
  ASSERT_NE(kb.d, nullptr);
  ASSERT_NE(kb.dev, nullptr) << "no keyboard device besides XTest's";
  platform::linux_backend::XTestKeys keys;
  ASSERT_GT(keys.spare_keycodes(), 0u);

  kb.user(true);
  ASSERT_TRUE(core_down(kb.d, kb.ctrl));
  ASSERT_TRUE(keys.unicode_key_down(U"ab"));
  EXPECT_TRUE(core_down(kb.d, kb.ctrl)) << "the user still holds Control";

  // The user lets go once the typing has begun, which its release of
  // Control shows; the typing then still has its rebinding waits ahead.
  std::atomic<bool> let_go{false};
  auto letgo = std::async(std::launch::async, [&] {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (core_down(d, kb.ctrl) && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    XCloseDisplay(d);
    user_control(false);
    let_go = true;
  });
  ASSERT_TRUE(keys.unicode_key_down(long_chunk()));
  const bool during = let_go;
  letgo.wait();
  ASSERT_TRUE(during) << "the typing ended before the user let go; the case shows nothing";
  EXPECT_FALSE(core_down(kb.d, kb.ctrl)) << "Control stuck down after the user let go";
}

// The user lets go just as a chunk ends, around the look at the user's
// keyboard that decides whether to press the modifier again. Many rounds,
// the letting go landing at a different moment of the chunk in each.
TEST(XTestModifiers, LetGoAsAChunkEndsDoesNotStayDown) {
  Keyboard kb;
  ASSERT_NE(kb.d, nullptr);
  ASSERT_NE(kb.dev, nullptr) << "no keyboard device besides XTest's";
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XDevice* other_dev = users_keyboard(other);
  ASSERT_NE(other_dev, nullptr);
  int stuck = 0;
  for (int round = 0; round < 300; ++round) {
    kb.user(true);
    // A typing of its own each round: the press above is the user's, held
    // from before it began.
    platform::linux_backend::XTestKeys keys;
    const auto delay = std::chrono::microseconds(round * 7 % 2000);
    std::thread letgo([&] {
      const auto at = std::chrono::steady_clock::now() + delay;
      while (std::chrono::steady_clock::now() < at) {
      }
      XTestFakeDeviceKeyEvent(other, other_dev, kb.ctrl, False, nullptr, 0, CurrentTime);
      XSync(other, False);
    });
    const bool typed = keys.unicode_key_down(U"a");
    letgo.join();
    ASSERT_TRUE(typed);
    if (core_down(kb.d, kb.ctrl)) {
      ++stuck;
      XTestFakeKeyEvent(kb.d, kb.ctrl, False, CurrentTime);
      XSync(kb.d, False);
    }
  }
  XCloseDevice(other, other_dev);
  XCloseDisplay(other);
  EXPECT_EQ(stuck, 0) << "Control stayed down after the user let go, in that many rounds";
}

}  // namespace
}  // namespace qv
