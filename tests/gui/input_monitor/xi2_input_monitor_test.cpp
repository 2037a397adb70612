// The X11 input monitor against the test display: XTest buttons and wheel
// clicks arrive mapped to the trigger's numbering, XTest keys (how this
// program types) are not reported as typing, and a display that goes away is
// reported instead of ending the process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/xi2_input_monitor.hpp"
#include "support/text_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::eventually;

struct Recorder final : platform::InputListener {
  void on_button(int button, bool down) override { add((down ? "down:" : "up:") + std::to_string(button)); }
  void on_scroll(double lines) override { add("scroll:" + std::to_string(static_cast<int>(lines))); }
  void on_key_down() override { add("key"); }
  void on_lost(std::string_view reason) override { add("lost:" + std::string(reason)); }

  void add(std::string s) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(s));
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return seen;
  }
  bool has(const std::string& s) {
    auto v = get();
    return std::find(v.begin(), v.end(), s) != v.end();
  }
  std::mutex mutex;
  std::vector<std::string> seen;
};

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

TEST(Xi2InputMonitor, XTestButtonsAndWheelArriveMappedAndXTestKeysAreNotTyping) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  Recorder rec;
  platform::linux_backend::Xi2InputMonitor monitor;
  auto started = monitor.start(rec);
  ASSERT_TRUE(started) << started.error();

  ASSERT_EQ(run("xdotool key a b c"), 0);
  ASSERT_EQ(run("xdotool mousedown 2 mouseup 2 click 8 click 9 click 5 click 4 click 1"), 0);
  ASSERT_TRUE(eventually([&] { return rec.has("up:101"); }, 5s));
  monitor.stop();
  EXPECT_EQ(rec.get(), (std::vector<std::string>{"down:2", "up:2", "down:3", "up:3", "down:4", "up:4", "scroll:-1",
                                                 "scroll:1", "down:101", "up:101"}));
}

// A private X server of our own, so that it can be killed. (XInput2 cannot be
// switched off in Xvfb; a display without it is covered on the simulated
// monitor.)
struct PrivateX {
  PrivateX() {
    for (int n = 90; n < 140 && pid < 0; ++n) {
      if (::access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) continue;
      display = ":" + std::to_string(n);
      pid = ::fork();
      if (pid == 0) {
        std::vector<std::string> args = {"Xvfb", display, "-nolisten", "tcp", "-screen", "0", "640x480x24"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp("Xvfb", argv.data());
        ::_exit(127);
      }
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      ready = eventually([&] { return ::access(socket.c_str(), F_OK) == 0; }, 10s);
    }
  }
  ~PrivateX() { kill(); }
  void kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  // Opens the monitor on this server (Xlib reads DISPLAY when it connects).
  std::expected<void, std::string> start(platform::linux_backend::Xi2InputMonitor& m, Recorder& rec) {
    const std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", display.c_str(), 1);
    auto r = m.start(rec);
    setenv("DISPLAY", saved.c_str(), 1);
    return r;
  }
  std::string display;
  pid_t pid = -1;
  bool ready = false;
};

TEST(Xi2InputMonitor, ServerGoingAwayIsReportedAsLost) {
  PrivateX x;
  ASSERT_TRUE(x.ready) << "Xvfb did not start";
  Recorder rec;
  platform::linux_backend::Xi2InputMonitor monitor;
  auto r = x.start(monitor, rec);
  ASSERT_TRUE(r) << r.error();
  x.kill();
  EXPECT_TRUE(eventually([&] { return rec.has("lost:X connection lost"); }, 5s));
  monitor.stop();
}

}  // namespace
}  // namespace qv
