// The target application stops answering (it is stopped: the X server keeps
// its events, the accessibility bus gets no replies) while the user goes on
// dictating with the middle mouse button: each hold still starts a recording,
// the accessibility queries that reach the hung application cost one call
// limit per pause, and the texts arrive once it runs again.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/run.hpp"
#include "gui/voice/dictation_load.hpp"
#include "gui/voice/gui_program.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "platform/linux/xi2_input_monitor.hpp"
#include "support/fake_service.hpp"
#include "support/log_capture.hpp"
#include "support/private_pulse.hpp"
#include "support/temp_dir.hpp"
#include "support/text_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::eventually;

constexpr const char* kHungTranscript = "Typed while it hung.";

// The time of day, in milliseconds, of each written log line holding `fragment`.
std::vector<long> times_of_day_ms(const test::LogCapture& logs, const std::string& fragment) {
  std::vector<long> out;
  for (const auto& l : logs.lines()) {
    if (l.find(fragment) == std::string::npos || l.size() < 23) continue;
    const long h = std::stol(l.substr(11, 2)), m = std::stol(l.substr(14, 2)), sec = std::stol(l.substr(17, 2));
    out.push_back(((h * 60 + m) * 60 + sec) * 1000 + std::stol(l.substr(20, 3)));
  }
  return out;
}

TEST(HungApplicationGui, MouseHoldsStillRecordWhileTheTargetStopsAnsweringAndEachPauseCostsOneCallLimit) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  test::PrivatePulse pulse;
  ASSERT_TRUE(pulse.started());
  const std::string speech = pulse.speak_to_file("Hello there.", "hello.wav");
  test::TempDir home;
  test::use_private_home(home);
  test::FakeServiceOptions so;
  so.transcript_on_stop = kHungTranscript;
  test::FakeService service(so);
  test::LogCapture logs;
  test::TextFixture fixture;
  ASSERT_TRUE(fixture.started());
  ASSERT_GT(fixture.pid(), 0);

  platform::linux_backend::PulseAudioInput microphones;
  test::DesktopProgram program;
  config::Settings settings = test::quiet_settings();
  settings.voice_input_trigger.keyboard.mode = config::KeyboardTriggerMode::Disabled;
  settings.voice_input_trigger.mouse = config::MouseTrigger::MiddleButtonPress;
  settings.trigger_lock_threshold = 0;
  settings.capture_input_context = true;
  settings.voice_input_animation_mode = config::VoiceInputAnimationMode::MultiLine;
  auto options = program.options(settings, microphones, service);
  platform::linux_backend::Xi2InputMonitor monitor;
  options.input.monitor = &monitor;

  struct Outcome {
    bool ready = false, listening = false, focused = false;
    int started = 0, stopped = 0;
    std::uint64_t timeouts = 0;
    double hung_seconds = 0;
    bool typed_after = false;
  } out;
  std::thread driver([&] {
    test::ExitShellAtEnd exit_at_end{*program.shell};
    if (!(out.ready = eventually([&] { return program.app.load() != nullptr; }, 60s))) return;
    if (!(out.listening = test::mouse_trigger_listening(logs))) return;
    auto& a = *program.app.load();
    test::put_main_window_away(*program.shell, logs);
    fixture.command("set view ");
    fixture.command("focus view");
    out.focused = eventually([&] { return program.desktop.frontmost.frontmost_pid() == fixture.pid(); }, 10s);
    if (!out.focused) return;
    std::system("xdotool getactivewindow mousemove --window %1 320 300");
    auto count = [&](const char* type) { return service.text_frames(type); };
    auto idle = [&] { return a.get_recording_state() == state::RecordingState::Idle; };

    const auto timeouts_before = program.desktop.accessibility.timeouts();
    const auto hung_at = std::chrono::steady_clock::now();
    ::kill(fixture.pid(), SIGSTOP);
    for (int i = 0; i < 2; ++i) {
      std::system("xdotool mousedown 2");
      if (!eventually([&] { return count("START_MIC") == i + 1; }, 20s)) break;
      ++out.started;
      const auto sent = [&] {
        auto c = a.streaming_client.get();
        return c ? c->packet_counter().load() : 0u;
      };
      pulse.play(speech);
      eventually([&] { return sent() >= 5; }, 10s);
      std::system("xdotool mouseup 2");
      if (eventually([&] { return count("STOP_MIC") == i + 1; }, 20s) && eventually(idle, 20s)) ++out.stopped;
    }
    out.timeouts = program.desktop.accessibility.timeouts() - timeouts_before;
    out.hung_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - hung_at).count();
    ::kill(fixture.pid(), SIGCONT);
    out.typed_after = eventually([&] { return test::count_of(fixture.view_text(), kHungTranscript) == out.stopped; }, 10s);
  });
  const int rc = app::run_with(*program.shell, std::move(options));
  ::kill(fixture.pid(), SIGCONT);
  driver.join();

  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(out.ready);
  ASSERT_TRUE(out.listening) << "the mouse trigger's monitor never started";
  ASSERT_TRUE(out.focused);
  EXPECT_EQ(out.started, 2) << "a hold did not start a recording while the target hung";
  EXPECT_EQ(out.stopped, 2);
  // One call limit per pause (the hung application is skipped for 3 s after
  // each time-out), never one per query or per element: no call that timed
  // out began while an earlier time-out's skip held. A call already waiting
  // when another one timed out still waits out its own limit.
  EXPECT_GE(out.timeouts, 1u);
  const auto timed_out = times_of_day_ms(logs, "; skipping it for");
  EXPECT_FALSE(timed_out.empty()) << "no time-out was logged";
  for (std::size_t j = 0; j < timed_out.size(); ++j) {
    const long began = timed_out[j] - 500;
    for (std::size_t i = 0; i < j; ++i)
      EXPECT_FALSE(began > timed_out[i] + 100 && began < timed_out[i] + 2900)
          << "a call began " << began - timed_out[i] << " ms into the skip of the time-out before it";
  }
  EXPECT_TRUE(out.typed_after) << "view: " << fixture.view_text();
}

}  // namespace
}  // namespace qv
