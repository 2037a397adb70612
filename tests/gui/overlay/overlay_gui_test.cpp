// The overlay window on the real desktop under a window manager, during two
// recordings started and stopped by the recording shortcut: shown and raised
// as a panel that never becomes the active window, stays out of the task bar
// and pager, is on every desktop, and lets clicks through until made
// interactive.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "app/run.hpp"
#include "gui/overlay/x11_window_props.hpp"
#include "gui/voice/gui_program.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "support/fake_service.hpp"
#include "support/log_capture.hpp"
#include "support/private_pulse.hpp"
#include "support/temp_dir.hpp"
#include "support/text_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::eventually;

constexpr unsigned long kAllDesktops = 0xffffffffUL;

void press_record_shortcut() { std::system("xdotool key ctrl+alt+r"); }

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Records every window _NET_ACTIVE_WINDOW names while it lives.
class ActiveWindowWatch {
 public:
  ActiveWindowWatch()
      : thread_([this] {
          gui::X11Props x;
          while (!stop_) {
            if (auto a = x.active_window()) {
              std::lock_guard lock(mutex_);
              seen_.insert(*a);
            }
            std::this_thread::sleep_for(5ms);
          }
        }) {}
  ~ActiveWindowWatch() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::set<unsigned long> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::set<unsigned long> seen_;
  std::thread thread_;
};

struct OverlayLook {
  bool viewable = false;
  bool on_top = false;
  std::vector<std::string> state;
  std::optional<unsigned long> desktop;
  std::optional<int> input_rects;
  std::optional<int> frame_input_rects;  // the window manager's frame around it
  std::optional<std::pair<int, int>> position;
};

OverlayLook look_at(gui::X11Props& x, unsigned long overlay) {
  OverlayLook l;
  l.viewable = x.viewable(overlay);
  l.on_top = x.topmost_viewable() == x.top_level_of(overlay);
  l.state = x.net_wm_state(overlay);
  l.desktop = x.net_wm_desktop(overlay);
  l.input_rects = x.input_shape_rects(overlay);
  l.frame_input_rects = x.input_shape_rects(x.top_level_of(overlay));
  l.position = x.root_position(overlay);
  return l;
}

TEST(OverlayGui, ShownAndRaisedDuringRecordingsNeverActiveOnEveryDesktopClickThroughUntilInteractive) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  test::PrivatePulse pulse;
  ASSERT_TRUE(pulse.started()) << "the private PulseAudio server did not start";
  test::TempDir home;
  test::use_private_home(home);
  test::FakeService service;
  test::LogCapture logs;
  test::TextFixture fixture;
  ASSERT_TRUE(fixture.started()) << "the GTK fixture did not show its window";

  platform::linux_backend::PulseAudioInput microphones;
  test::DesktopProgram program;
  std::atomic<app::ShellOverlay*> overlay{nullptr};
  auto options = program.options(test::shortcut_settings(), microphones, service);
  options.on_overlay_ready = [&](app::ShellOverlay& o) { overlay = &o; };

  struct Outcome {
    bool ready = false, registered = false, found = false, hidden_at_start = false, focused = false;
    unsigned long overlay = 0, overlay_frame = 0;
    std::optional<int> start_rects;
    std::vector<bool> started, shown;
    std::vector<OverlayLook> during;
    std::optional<int> interactive_rects, click_through_rects;
    bool card_shaped = false;
    std::optional<long> painted, full;
    bool idle = false;
    std::set<unsigned long> active_seen;
  } out;
  std::thread driver([&] {
    test::ExitShellAtEnd exit_at_end{*program.shell};
    gui::X11Props x;
    if (!(out.ready = x.connected() && eventually([&] { return program.voice.load() != nullptr; }, 60s))) return;
    if (!(out.registered = test::record_shortcut_registered(logs))) return;
    auto& a = *program.app.load();
    auto& v = *program.voice.load();
    // Setup creates the overlay after the voice input.
    std::optional<unsigned long> found;
    eventually([&] { return (found = x.find_by_title("Quillvox Overlay")).has_value(); }, 10s);
    if (!(out.found = found.has_value())) return;
    out.overlay = *found;
    out.hidden_at_start = !x.viewable(out.overlay);
    out.start_rects = x.input_shape_rects(out.overlay);

    fixture.command("focus entry");
    out.focused = eventually([&] { return v.desktop_services().focus.get_frontmost_app_pid() == fixture.pid(); }, 10s);
    if (!out.focused) return;
    ActiveWindowWatch watch;
    // The first recording runs the panel path with showing; the second only raises.
    for (int round = 0; round < 2; ++round) {
      press_record_shortcut();
      out.started.push_back(eventually([&] { return a.get_recording_state() == state::RecordingState::Recording; }, 20s));
      if (!out.started.back()) return;
      out.shown.push_back(eventually([&] { return look_at(x, out.overlay).viewable && look_at(x, out.overlay).on_top; }, 5s));
      out.during.push_back(look_at(x, out.overlay));
      if (round == 0) {
        // No compositor on this desktop: only the card may paint, not the
        // whole window (its clear pixels would show black).
        out.card_shaped = eventually([&] {
          out.painted = x.painted_area(out.overlay);
          out.full = x.full_area(out.overlay);
          return out.painted.value_or(0) > 0 && out.full && *out.painted < *out.full;
        }, 5s);
        // What the overlay page asks for when it shows buttons, and back.
        overlay.load()->set_overlay_interactive(true);
        eventually([&] { return x.input_shape_rects(out.overlay).value_or(0) > 0; }, 5s);
        out.interactive_rects = x.input_shape_rects(out.overlay);
        overlay.load()->set_overlay_interactive(false);
        eventually([&] { return x.input_shape_rects(out.overlay).value_or(1) == 0; }, 5s);
        out.click_through_rects = x.input_shape_rects(out.overlay);
      }
      press_record_shortcut();
      out.idle = eventually([&] { return a.get_recording_state() == state::RecordingState::Idle; }, 20s);
      if (!out.idle) return;
    }
    out.overlay_frame = x.top_level_of(out.overlay);
    watch.stop();
    out.active_seen = watch.seen();
  });
  const int rc = app::run_with(*program.shell, std::move(options));
  driver.join();

  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(out.ready) << "the voice input was never assembled";
  ASSERT_TRUE(out.registered) << "the recording shortcut was never registered";
  ASSERT_TRUE(out.found) << "no window titled Quillvox Overlay";
  EXPECT_TRUE(out.hidden_at_start);
  EXPECT_EQ(out.start_rects, 0) << "click-through from start-up";
  ASSERT_TRUE(out.focused) << "the fixture's entry never became the active window";
  ASSERT_EQ(out.started, (std::vector<bool>{true, true})) << "the shortcut did not start both recordings";
  EXPECT_EQ(out.shown, (std::vector<bool>{true, true})) << "overlay not shown on top during a recording";
  for (const auto& l : out.during) {
    EXPECT_TRUE(contains(l.state, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(contains(l.state, "_NET_WM_STATE_SKIP_PAGER"));
    EXPECT_TRUE(contains(l.state, "_NET_WM_STATE_ABOVE"));
    EXPECT_EQ(l.desktop, kAllDesktops) << "not on every desktop";
    // Centred low on the pointer's 1280 x 800 screen.
    EXPECT_EQ(l.position, (std::pair<int, int>{(1280 - 720) / 2, 544}));
    EXPECT_EQ(l.input_rects, 0) << "not click-through while recording";
    EXPECT_EQ(l.frame_input_rects, 0) << "the frame catches the clicks the overlay lets through";
  }
  EXPECT_TRUE(out.card_shaped) << "painted " << out.painted.value_or(-1) << " of " << out.full.value_or(-1)
                               << " pixels without a compositor";
  EXPECT_GT(out.interactive_rects.value_or(0), 0) << "interactive overlay takes no clicks";
  EXPECT_EQ(out.click_through_rects, 0);
  EXPECT_TRUE(out.idle);
  EXPECT_FALSE(out.active_seen.empty());
  EXPECT_EQ(out.active_seen.count(out.overlay), 0u) << "the overlay became the active window";
  EXPECT_EQ(out.active_seen.count(out.overlay_frame), 0u) << "the overlay's frame became the active window";
}

}  // namespace
}  // namespace qv
