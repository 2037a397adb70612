// The mouse-button hold trigger on the real desktop, assembled in this process
// as the program assembles it: the X11 input monitor, the GTK shell, PulseAudio
// capture from a private server, the X11 desktop and the in-process fake
// recognition service. The middle button is driven through XTest.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/run.hpp"
#include "gui/voice/gui_program.hpp"
#include "platform/linux/linux_shell.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "platform/linux/xi2_input_monitor.hpp"
#include "support/fake_service.hpp"
#include "support/private_pulse.hpp"
#include "support/temp_dir.hpp"
#include "support/log_capture.hpp"
#include "support/text_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::eventually;

constexpr const char* kTypedAfterRelease = "Typed after the middle button was let go.";

// The real monitor, counting the key-downs it passes on to the typing monitor.
struct CountingMonitor final : platform::InputMonitor, platform::InputListener {
  std::expected<void, std::string> start(platform::InputListener& l) override {
    listener = &l;
    return real.start(*this);
  }
  void stop() override { real.stop(); }
  void on_button(int b, bool down) override { listener->on_button(b, down); }
  void on_scroll(double lines) override { listener->on_scroll(lines); }
  void on_key_down() override {
    ++keys;
    listener->on_key_down();
  }
  void on_lost(std::string_view reason) override { listener->on_lost(reason); }

  platform::linux_backend::Xi2InputMonitor real;
  platform::InputListener* listener = nullptr;
  std::atomic<int> keys{0};
};

void xdotool(const std::string& args) { std::system(("xdotool " + args).c_str()); }

TEST(MouseTriggerGui, MiddleButtonHoldRecordsAndTypesShortPressAndScrollDownDoNot) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  test::PrivatePulse pulse;
  ASSERT_TRUE(pulse.started()) << "the private PulseAudio server did not start";
  const std::string speech = pulse.speak_to_file("Please type this sentence into the focused field.", "speech.wav");

  test::TempDir home;
  test::use_private_home(home);

  test::FakeServiceOptions so;
  so.transcript_on_stop = kTypedAfterRelease;
  test::FakeService service(so);
  test::LogCapture logs;
  test::TextFixture fixture;
  ASSERT_TRUE(fixture.started()) << "the GTK fixture did not show its window";

  platform::linux_backend::PulseAudioInput microphones;
  CountingMonitor monitor;
  test::DesktopProgram program;
  config::Settings settings = test::quiet_settings();
  settings.voice_input_trigger.keyboard.mode = config::KeyboardTriggerMode::Disabled;
  settings.voice_input_trigger.mouse = config::MouseTrigger::MiddleButtonPress;
  settings.trigger_lock_threshold = 0;  // the hold below lasts longer than the default lock threshold
  auto options = program.options(settings, microphones, service);
  options.input.monitor = &monitor;

  struct Outcome {
    bool ready = false, listening = false, focused = false, short_quiet = false, discard_started = false,
         discarded = false, started = false, streamed = false, typed = false, idle = false;
    std::string entry_after_discard, entry;
  } out;
  std::thread driver([&] {
    test::ExitShellAtEnd exit_at_end{*program.shell};
    if (!(out.ready = eventually([&] { return program.app.load() != nullptr; }, 60s))) return;
    if (!(out.listening = test::mouse_trigger_listening(logs))) return;
    auto& a = *program.app.load();
    auto idle = [&] { return a.get_recording_state() == state::RecordingState::Idle; };
    // The pointer rests on the focused text view: a middle click elsewhere
    // would reach the window manager (openbox opens a menu on the desktop).
    // Nothing is selected, so the click pastes nothing.
    test::put_main_window_away(*program.shell, logs);
    fixture.command("set view ");
    fixture.command("focus view");
    out.focused = eventually([&] { return program.desktop.frontmost.frontmost_pid() == fixture.pid(); }, 10s);
    if (!out.focused) return;
    xdotool("getactivewindow mousemove --window %1 320 300");

    // Shorter than the activation delay: nothing starts.
    xdotool("mousedown 2 sleep 0.1 mouseup 2");
    out.short_quiet = !service.wait_for_text("START_MIC", 1500ms) && idle();

    // Scrolling down three lines while held throws the recording away.
    xdotool("mousedown 2");
    if (!(out.discard_started = service.wait_for_text("START_MIC", 20s).has_value())) return;
    xdotool("click 5 click 5 click 5");
    out.discarded = eventually([&] { return idle() && !a.audio_capture.get(); }, 10s);
    xdotool("mouseup 2");
    std::this_thread::sleep_for(1500ms);  // time for a (wrong) typing to show
    out.entry_after_discard = fixture.view_text();

    // A real hold: speech, release, the service's text typed.
    xdotool("mousedown 2");
    if (!(out.started = service.wait_for_text("START_MIC", 20s).has_value())) return;
    auto audio_frames = [&] {
      std::size_t n = 0;
      for (const auto& f : service.frames()) n += f.binary ? 1 : 0;
      return n;
    };
    const std::size_t before = audio_frames();
    pulse.play(speech);
    out.streamed = eventually([&] { return audio_frames() >= before + 20; }, 30s);
    xdotool("mouseup 2");
    out.typed = fixture.wait_for_view(kTypedAfterRelease, 30s);
    out.entry = fixture.view_text();
    out.idle = eventually(idle, 10s);
  });
  const int rc = app::run_with(*program.shell, std::move(options));
  driver.join();

  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(out.ready) << "the voice input was never assembled";
  ASSERT_TRUE(out.listening) << "the mouse trigger's monitor never started";
  ASSERT_TRUE(out.focused) << "the fixture never became the active window";
  EXPECT_TRUE(out.short_quiet) << "a press shorter than the activation delay started something";
  ASSERT_TRUE(out.discard_started) << "holding the middle button did not start a recording";
  EXPECT_TRUE(out.discarded) << "scrolling down did not end the recording";
  EXPECT_EQ(out.entry_after_discard, "") << "a discarded recording typed text";
  ASSERT_TRUE(out.started) << "the second hold did not start a recording";
  EXPECT_TRUE(out.streamed) << "the speech did not reach the service";
  EXPECT_TRUE(out.typed) << "the view holds: " << out.entry;
  EXPECT_TRUE(out.idle);
  EXPECT_EQ(monitor.keys.load(), 0) << "the program's own typing reached the typing monitor";
}

}  // namespace
}  // namespace qv
