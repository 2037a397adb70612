// The desktop's platform ports with a thread check in front: every call is
// forwarded, and a call made on the forbidden thread (the io thread) is noted
// by name, so a test can require that the desktop is only reached from the
// blocking pool. Accessibility calls, and the questions of which application
// is in front, can also be held, as if the application (or the X server) they
// ask had stopped answering.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/accessibility.hpp"
#include "platform/clipboard.hpp"
#include "platform/frontmost.hpp"
#include "platform/key_synth.hpp"

namespace qv::test {

class ThreadProbeDesktop final : public platform::Frontmost,
                                 public platform::Accessibility,
                                 public platform::KeySynth,
                                 public platform::Clipboard {
 public:
  // The ports must outlive the probe.
  ThreadProbeDesktop(platform::Frontmost& f, platform::Accessibility& a, platform::KeySynth& k, platform::Clipboard& c)
      : f_(f), a_(a), k_(k), c_(c) {}

  void forbid(std::thread::id thread) { forbidden_ = thread; }
  // Names of the calls made on the forbidden thread, in order.
  std::vector<std::string> forbidden_calls() const;

  // From now on every accessibility call waits until release_accessibility
  // (or kHoldLimit, so that a failing test still ends).
  void hold_accessibility();
  void release_accessibility();
  // The same for the frontmost application's process id and name.
  void hold_frontmost();
  void release_frontmost();
  // Calls waiting in either hold now.
  int held_calls() const;
  static constexpr std::chrono::seconds kHoldLimit{60};

  std::optional<int32_t> frontmost_pid() override {
    return note("frontmost_pid"), wait_if_held(front_held_), f_.frontmost_pid();
  }
  std::optional<std::string> frontmost_name() override {
    return note("frontmost_name"), wait_if_held(front_held_), f_.frontmost_name();
  }
  platform::ToolAnswer query_frontmost_pid_tool() override {
    return note("query_frontmost_pid_tool"), f_.query_frontmost_pid_tool();
  }
  platform::ToolAnswer query_frontmost_name_tool() override {
    return note("query_frontmost_name_tool"), f_.query_frontmost_name_tool();
  }
  platform::ActivateOutcome activate(int32_t pid, int64_t limit_ms) override {
    return note("activate"), f_.activate(pid, limit_ms);
  }
  std::optional<platform::Point> pointer() override { return note("pointer"), f_.pointer(); }
  std::vector<platform::Rect> screens() override { return note("screens"), f_.screens(); }

  bool is_trusted() override { return note("is_trusted"), wait_if_held(ax_held_), a_.is_trusted(); }
  bool system_element_available() override { return note("system_element_available"), wait_if_held(ax_held_), a_.system_element_available(); }
  platform::AxResult<platform::AxElementPtr> system_focused() override {
    return note("system_focused"), wait_if_held(ax_held_), a_.system_focused();
  }
  platform::AxResult<platform::AxElementPtr> app_focused(int32_t pid) override {
    return note("app_focused"), wait_if_held(ax_held_), a_.app_focused(pid);
  }
  platform::ManualAccessibilityResult set_manual_accessibility(int32_t pid) override {
    return note("set_manual_accessibility"), wait_if_held(ax_held_), a_.set_manual_accessibility(pid);
  }

  bool unicode_key_down(std::u32string_view chunk) override { return note("unicode_key_down"), k_.unicode_key_down(chunk); }
  bool unicode_key_up() override { return note("unicode_key_up"), k_.unicode_key_up(); }
  void paste_key(bool down) override {
    note("paste_key");
    k_.paste_key(down);
  }
  std::expected<void, std::string> copy_keystroke() override { return note("copy_keystroke"), k_.copy_keystroke(); }

  std::optional<std::string> read_text() override { return note("read_text"), c_.read_text(); }
  std::expected<void, std::string> write_text(std::string_view text) override {
    return note("write_text"), c_.write_text(text);
  }

 private:
  void note(const char* call);
  void wait_if_held(bool& held);
  void set_hold(bool& held, bool on);

  platform::Frontmost& f_;
  platform::Accessibility& a_;
  platform::KeySynth& k_;
  platform::Clipboard& c_;
  std::atomic<std::thread::id> forbidden_{};
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  mutable std::mutex hold_mutex_;
  std::condition_variable released_;
  bool ax_held_ = false;     // guarded by hold_mutex_
  bool front_held_ = false;  // guarded by hold_mutex_
  int waiting_ = 0;          // guarded by hold_mutex_
};

}  // namespace qv::test
