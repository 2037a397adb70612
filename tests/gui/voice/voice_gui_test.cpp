// A whole voice input on the real desktop, assembled in this process: the GTK
// shell with its X11 shortcut grab, PulseAudio capture from a private server,
// the X11 desktop backend, and the in-process fake recognition service. The
// recording shortcut is pressed through XTest, speech is played into the
// microphone, the shortcut is pressed again, and the service's text arrives in
// the focused entry of the GTK fixture (a separate process).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/run.hpp"
#include "gui/voice/gui_program.hpp"
#include "platform/linux/linux_shell.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "support/fake_service.hpp"
#include "support/private_pulse.hpp"
#include "support/temp_dir.hpp"
#include "support/log_capture.hpp"
#include "support/text_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::eventually;

constexpr const char* kTyped = "Typed by the voice input.";


TEST(VoiceGui, ShortcutSpeechShortcutTypesTheServiceTextIntoTheFocusedEntry) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  test::PrivatePulse pulse;
  ASSERT_TRUE(pulse.started()) << "the private PulseAudio server did not start";
  const std::string speech = pulse.speak_to_file("Please type this sentence into the focused field.", "speech.wav");

  test::TempDir home;
  test::use_private_home(home);

  test::FakeServiceOptions so;
  so.transcript_on_stop = kTyped;
  test::FakeService service(so);

  test::LogCapture logs;
  test::TextFixture fixture;
  ASSERT_TRUE(fixture.started()) << "the GTK fixture did not show its window";

  platform::linux_backend::PulseAudioInput microphones;
  test::DesktopProgram program;
  auto options = program.options(test::shortcut_settings(), microphones, service);

  struct Outcome {
    bool ready = false, registered = false, focused = false, started = false, streamed = false, typed = false,
         released = false;
    std::string entry;
  } out;
  std::thread driver([&] {
    test::ExitShellAtEnd exit_at_end{*program.shell};
    if (!(out.ready = eventually([&] { return program.voice.load() != nullptr; }, 60s))) return;
    if (!(out.registered = test::record_shortcut_registered(logs))) return;
    auto& v = *program.voice.load();
    auto& a = *program.app.load();
    fixture.command("set entry ");
    test::put_main_window_away(*program.shell, logs);
    fixture.command("focus entry");
    out.focused = eventually([&] { return v.desktop_services().focus.get_frontmost_app_pid() == fixture.pid(); }, 10s);
    if (!out.focused) return;

    // The remapped microphone reads its master through an output of its own.
    const std::string idle_outputs = pulse.pactl("list short source-outputs");
    test::press_record_shortcut();
    if (!(out.started = service.wait_for_text("START_MIC", 20s).has_value())) return;
    pulse.play(speech);
    out.streamed = eventually(
        [&] {
          auto c = a.streaming_client.get();
          return c && c->packet_counter().load() >= 20;
        },
        30s);
    if (!out.streamed) return;

    test::press_record_shortcut();
    out.typed = fixture.wait_for_entry(kTyped, 30s);
    out.entry = fixture.entry_text();
    out.released = eventually(
        [&] {
          return a.get_recording_state() == state::RecordingState::Idle && !a.audio_capture.get() &&
                 program.power.held() == 0 && !v.guards().start_in_progress && !v.guards().stop_in_progress &&
                 pulse.pactl("list short source-outputs") == idle_outputs;
        },
        5s);
  });
  const int rc = app::run_with(*program.shell, std::move(options));
  driver.join();

  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(out.ready) << "the voice input was never assembled";
  ASSERT_TRUE(out.registered) << "the recording shortcut was never registered";
  ASSERT_TRUE(out.focused) << "the fixture's entry never became the active window";
  ASSERT_TRUE(out.started) << "the shortcut did not start a recording";
  ASSERT_TRUE(out.streamed) << "the speech did not reach the service";
  EXPECT_TRUE(out.typed) << "entry holds: " << out.entry;
  EXPECT_TRUE(out.released);
  auto stop = service.wait_for_text("STOP_MIC", 1s);
  ASSERT_TRUE(stop);
  std::size_t binary = 0;
  for (const auto& f : service.frames()) binary += f.binary ? 1 : 0;
  EXPECT_EQ((*stop)["payload"]["last_packet_seq"].get<std::size_t>(), binary);
}

}  // namespace
}  // namespace qv
