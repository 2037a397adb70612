// The overlay page in WebKitGTK during a real recording: the shortcut starts
// it, the service's live text shows on the recording card, and when another
// application has come to the front by the stop, the text waits on a copy
// card instead of being typed; the cards cover the monitor and take the
// mouse until Dismiss puts them away. What the page shows is read from its
// document, the window's frame and input shape from GDK and the X server.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/run.hpp"
#include "gui/overlay/x11_window_props.hpp"
#include "gui/voice/gui_program.hpp"
#include "platform/linux/linux_shell.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "platform/linux/web_window.hpp"
#include "support/fake_service.hpp"
#include "support/log_capture.hpp"
#include "support/private_pulse.hpp"
#include "support/temp_dir.hpp"
#include "support/text_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::eventually;

constexpr const char* kFinal = "Kept for copying.";
constexpr const char* kLive = "Live words, still coming";

// The phase of the overlay page and the texts of its recording card and front copy card.
constexpr const char* kProbe = R"JS((() => {
  const root = document.querySelector('.overlay-root');
  const text = (s) => { const e = document.querySelector(s); return e ? e.textContent : ''; };
  return JSON.stringify({ phase: root ? root.dataset.phase : 'none', card: text('.overlay-card'), copy: text('.copy-card') });
})())JS";

// The overlay's tip: its phase, text and kind.
constexpr const char* kTipProbe = R"JS((() => {
  const root = document.querySelector('.overlay-root');
  const tip = document.querySelector('.tip-text');
  return JSON.stringify({ phase: root ? root.dataset.phase : 'none', text: tip ? tip.textContent : '',
                          error: document.querySelector('.custom-tip-error') !== null });
})())JS";

// The main window's status pill.
constexpr const char* kBadgeProbe = R"JS((() => {
  const pill = document.querySelector('.status-pill');
  return pill ? pill.dataset.status : 'none';
})())JS";

constexpr const char* kDismiss = R"JS((() => {
  const b = Array.from(document.querySelectorAll('.copy-action')).find((e) => e.textContent.trim() === 'Dismiss');
  if (!b) return 'missing';
  b.click();
  return 'clicked';
})())JS";

std::string evaluate(platform::Shell& shell, const char* script, const char* window = "overlay") {
  return test::evaluate_in(shell, window, script);
}

nlohmann::json overlay_state(platform::Shell& shell) {
  return nlohmann::json::parse(evaluate(shell, kProbe), nullptr, false);
}

}  // namespace
}  // namespace qv

// Declared by GDK's X11 header, whose Xlib macros clash with the code above.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace qv {
namespace {

// The overlay window as GDK and the X server see it.
struct OverlayWindow {
  bool visible = false;
  std::optional<platform::Rect> frame;
  std::optional<platform::MonitorInfo> monitor;
  std::optional<int> input_rects;  // 0: every click goes through
  bool covers_monitor() const {
    return frame && monitor &&
           *frame == platform::Rect{double(monitor->x), double(monitor->y), double(monitor->width),
                                    double(monitor->height)};
  }
  std::string describe() const {
    auto r = frame.value_or(platform::Rect{-1, -1, -1, -1});
    auto m = monitor.value_or(platform::MonitorInfo{-1, -1, -1, -1, 0});
    return fmt::format("visible={} frame=({},{} {}x{}) monitor=({},{} {}x{}) input_rects={}", visible, r.x, r.y,
                       r.width, r.height, m.x, m.y, m.width, m.height, input_rects.value_or(-1));
  }
};

OverlayWindow overlay_window(platform::Shell& shell, gui::X11Props& x11) {
  auto answer = std::make_shared<std::promise<std::pair<OverlayWindow, unsigned long>>>();
  auto result = answer->get_future();
  shell.post([&shell, answer] {
    OverlayWindow o;
    unsigned long xid = 0;
    if (auto* w = dynamic_cast<platform::gtk::WebWindow*>(shell.window("overlay"))) {
      o.visible = w->is_visible();
      o.frame = w->outer_frame();
      o.monitor = w->current_monitor();
      if (GdkWindow* gw = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(w->view())))) xid = gdk_x11_window_get_xid(gw);
    }
    answer->set_value({o, xid});
  });
  if (result.wait_for(1s) != std::future_status::ready) return {};
  auto [o, xid] = result.get();
  if (xid) o.input_rects = x11.input_shape_rects(xid);
  return o;
}


TEST(OverlayPageGui, ShowsTheRecordingWithLiveTextAndKeepsTheTextOnACopyCardWhenAnotherAppIsInFront) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  test::PrivatePulse pulse;
  ASSERT_TRUE(pulse.started()) << "the private PulseAudio server did not start";
  const std::string speech = pulse.speak_to_file("This sentence is spoken while another window opens.", "speech.wav");

  test::TempDir home;
  test::use_private_home(home);
  test::LogCapture logs;

  test::FakeServiceOptions so;
  so.transcript_on_stop = kFinal;
  test::FakeService service(so);

  test::TextFixture target;
  ASSERT_TRUE(target.started()) << "the GTK fixture did not show its window";

  platform::linux_backend::PulseAudioInput microphones;
  test::DesktopProgram program;
  config::Settings settings = test::shortcut_settings();
  settings.voice_input_animation_mode = config::VoiceInputAnimationMode::SingleLine;
  auto options = program.options(settings, microphones, service);

  struct Outcome {
    bool ready = false, registered = false, focused = false, started = false, live = false, other_in_front = false,
         copy = false;
    bool covers = false, dismissed = false;
    OverlayWindow covering, put_away;
    std::string dismiss_click;
    nlohmann::json during, after;
    std::string target_entry;
  } out;
  std::thread driver([&] {
    test::ExitShellAtEnd exit_at_end{*program.shell};
    if (!(out.ready = eventually([&] { return program.voice.load() != nullptr; }, 60s))) return;
    if (!(out.registered = test::record_shortcut_registered(logs))) return;
    auto& v = *program.voice.load();
    auto& a = *program.app.load();
    auto front = [&] { return v.desktop_services().focus.get_frontmost_app_pid(); };
    target.command("set entry ");
    target.command("focus entry");
    if (!(out.focused = eventually([&] { return front() == target.pid(); }, 10s))) return;

    test::press_record_shortcut();
    if (!(out.started = service.wait_for_text("START_MIC", 20s).has_value())) return;
    pulse.play(speech);
    nlohmann::json partial{{"type", "ASR_PARTIAL"},
                           {"payload", {{"text", kLive}, {"is_final", false}, {"event_type", "PARTIAL"}}}};
    if (auto round = service.current_round()) partial["payload"]["round_id"] = *round;
    service.send_json(partial);
    out.live = eventually(
        [&] {
          out.during = overlay_state(*program.shell);
          return out.during.is_object() && out.during["phase"] == "recording" &&
                 out.during["card"].get<std::string>().find(kLive) != std::string::npos;
        },
        15s);

    // Another application comes to the front before the stop.
    test::TextFixture other;
    out.other_in_front = other.started() && eventually([&] { return front() == other.pid(); }, 10s);
    if (!out.other_in_front) return;
    eventually([&] {
      auto c = a.streaming_client.get();
      return c && c->packet_counter().load() >= 20;
    }, 30s);
    test::press_record_shortcut();
    out.copy = eventually(
        [&] {
          out.after = overlay_state(*program.shell);
          return out.after.is_object() && out.after["phase"] == "copy_fallback" && out.after["copy"] == kFinal;
        },
        30s);
    out.target_entry = target.entry_text();
    if (!out.copy) return;

    // The cards cover the whole monitor and take the mouse.
    gui::X11Props x11;
    out.covers = eventually(
        [&] {
          out.covering = overlay_window(*program.shell, x11);
          return out.covering.visible && out.covering.covers_monitor() && out.covering.input_rects.value_or(0) > 0;
        },
        10s);
    // Dismiss puts them away: hidden, and click-through again.
    out.dismiss_click = evaluate(*program.shell, kDismiss);
    out.dismissed = eventually(
        [&] {
          out.put_away = overlay_window(*program.shell, x11);
          out.after = overlay_state(*program.shell);
          return !out.put_away.visible && out.put_away.input_rects == 0 && out.after.is_object() &&
                 out.after["phase"] == "idle";
        },
        10s);
  });
  const int rc = app::run_with(*program.shell, std::move(options));
  driver.join();

  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(out.ready) << "the voice input was never assembled";
  ASSERT_TRUE(out.registered) << "the recording shortcut was never registered";
  ASSERT_TRUE(out.focused) << "the fixture's entry never became the active window";
  ASSERT_TRUE(out.started) << "the shortcut did not start a recording";
  EXPECT_TRUE(out.live) << "overlay: " << out.during.dump();
  ASSERT_TRUE(out.other_in_front) << "the second window never came to the front";
  EXPECT_TRUE(out.copy) << "overlay: " << out.after.dump();
  EXPECT_EQ(out.target_entry, "") << "the text was typed although another application was in front";
  EXPECT_TRUE(out.covers) << "copy cards' window: " << out.covering.describe();
  EXPECT_EQ(out.dismiss_click, "clicked");
  EXPECT_TRUE(out.dismissed) << "after Dismiss: " << out.put_away.describe() << " page: " << out.after.dump();
  EXPECT_FALSE(logs.contains("Content-Security-Policy violation"));
}

// Nothing listens where the service should be: the press still ends where
// the user works, with a short error tip in the overlay, and the main
// window's badge no longer says Ready.
TEST(OverlayPageGui, AServiceThatCannotBeReachedShowsAnErrorTipAndTheBadgeFollows) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  test::PrivatePulse pulse;
  ASSERT_TRUE(pulse.started()) << "the private PulseAudio server did not start";
  test::TempDir home;
  test::use_private_home(home);
  test::LogCapture logs;

  test::FakeService service;  // only for the options; the program is sent elsewhere
  platform::linux_backend::PulseAudioInput microphones;
  test::DesktopProgram program;
  auto options = program.options(test::shortcut_settings(), microphones, service);
  options.voice.websocket_url = [] { return std::string("ws://127.0.0.1:1/ws/audio"); };

  struct Outcome {
    bool ready = false, registered = false, failed = false, tip = false, badge = false;
    nlohmann::json overlay;
    OverlayWindow window;
    std::string status;
  } out;
  std::thread driver([&] {
    test::ExitShellAtEnd exit_at_end{*program.shell};
    if (!(out.ready = eventually([&] { return program.voice.load() != nullptr; }, 60s))) return;
    if (!(out.registered = test::record_shortcut_registered(logs))) return;
    test::put_main_window_away(*program.shell, logs);
    test::press_record_shortcut();
    out.failed = eventually([&] { return logs.contains("Failed to connect to server: "); }, 20s);
    // Shown on screen, not only in the page: a hide still under way must not
    // put the window away over it.
    gui::X11Props x11;
    out.tip = eventually(
        [&] {
          out.overlay = nlohmann::json::parse(evaluate(*program.shell, kTipProbe), nullptr, false);
          out.window = overlay_window(*program.shell, x11);
          return out.overlay.is_object() && out.overlay["phase"] == "custom_tip" && out.overlay["error"] == true &&
                 out.window.visible;
        },
        10s);
    out.badge = eventually(
        [&] {
          out.status = evaluate(*program.shell, kBadgeProbe, "main");
          return out.status == "serviceUnreachable";
        },
        10s);
  });
  const int rc = app::run_with(*program.shell, std::move(options));
  driver.join();

  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(out.ready) << "the voice input was never assembled";
  ASSERT_TRUE(out.registered) << "the recording shortcut was never registered";
  ASSERT_TRUE(out.failed) << "the shortcut's recording did not fail to connect";
  EXPECT_TRUE(out.tip) << "overlay: " << out.overlay.dump() << " window: " << out.window.describe();
  const std::string text = out.overlay.value("text", "");
  EXPECT_TRUE(text == "Cannot reach the speech service. Check your network and try again." ||
              text == "无法连接语音服务，请检查网络后重试。")
      << text;
  EXPECT_TRUE(out.badge) << "status pill: " << out.status;
}

}  // namespace
}  // namespace qv
