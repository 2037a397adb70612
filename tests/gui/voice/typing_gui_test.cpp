// Long final texts typed by keys into the GTK fixture, with nothing allowed
// to cut them short: the recording shortcut pressed during the typing (no
// character lost to its keys or its grab, and the press acts once the typing
// has ended), and a quit on SIGTERM right after a typing of characters that
// are not on the keyboard layout while the window has not read them yet (the
// whole text still arrives).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app/run.hpp"
#include "core/text/utf8.hpp"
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

// Polls every millisecond: the typing's start is a short moment to catch.
bool typing_begins(const state::AppState& a) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (a.get_recording_state() != state::RecordingState::Injecting) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::string repeated(std::u32string_view pool, std::size_t n) {
  std::u32string out;
  for (std::size_t i = 0; out.size() < n; ++i) out.push_back(pool[i % pool.size()]);
  return text::encode_utf8(out);
}

// One dictation whose final text is `text`, typed by keys into the
// fixture's entry; `during` runs on the driver thread once the recording has
// been stopped, while the program finishes it. The program is gone (its
// desktop too) when run() returns.
struct TypedDictation {
  explicit TypedDictation(std::string final_text) : text(std::move(final_text)) {
    test::use_private_home(home);
    so.transcript_on_stop = text;
    service = std::make_unique<test::FakeService>(so);
  }

  // Empty when every step up to `during` ran; else what failed.
  std::string run(const std::function<void(state::AppState&)>& during) {
    if (!pulse.started()) return "the private PulseAudio server did not start";
    if (!fixture.started()) return "the GTK fixture did not show its window";
    const std::string speech = pulse.speak_to_file("Please type this long sentence.", "speech.wav");
    auto program = std::make_unique<test::DesktopProgram>();
    auto options = program->options(test::shortcut_settings(), microphones, *service);
    std::string failure;
    std::thread driver([&] {
      test::ExitShellAtEnd exit_at_end{*program->shell};
      if (!eventually([&] { return program->voice.load() != nullptr; }, 60s)) return void(failure = "no voice input");
      auto& a = *program->app.load();
      if (!test::record_shortcut_registered(log)) return void(failure = "the recording shortcut was never registered");
      fixture.command("set entry ");
      test::put_main_window_away(*program->shell, log);
      fixture.command("focus entry");
      if (!eventually([&] { return program->desktop.frontmost.frontmost_pid() == fixture.pid(); }, 10s))
        return void(failure = "the fixture never became the active window");
      test::press_record_shortcut();
      if (!service->wait_for_text("START_MIC", 20s)) return void(failure = "the shortcut started no recording");
      pulse.play(speech);
      eventually([&] {
        auto c = a.streaming_client.get();
        return c && c->packet_counter().load() >= 5;
      }, 10s);
      test::press_record_shortcut();
      during(a);
    });
    (void)app::run_with(*program->shell, std::move(options));
    driver.join();
    program.reset();
    return failure;
  }

  const std::string text;
  test::PrivatePulse pulse;
  test::TempDir home;
  test::FakeServiceOptions so;
  std::unique_ptr<test::FakeService> service;
  test::LogCapture log;
  test::TextFixture fixture;
  platform::linux_backend::PulseAudioInput microphones;
};

TEST(TypingGui, AShortcutPressedDuringALongTypingLosesNoCharacterAndActsAfterIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  TypedDictation d(repeated(U"The quick brown fox jumps over the lazy dog, then 1234 times (maybe)! ", 3000));
  bool injecting = false, typed = false, next_started = false;
  const std::string failure = d.run([&](state::AppState& a) {
    if (!(injecting = typing_begins(a))) return;
    test::press_record_shortcut();
    typed = d.fixture.wait_for_entry(d.text, 30s);
    next_started = eventually([&] { return d.service->text_frames("START_MIC") >= 2; }, 10s);
    if (!next_started) return;
    // Leave no recording running.
    test::press_record_shortcut();
    eventually([&] { return a.get_recording_state() == state::RecordingState::Idle; }, 20s);
  });
  ASSERT_EQ(failure, "");
  ASSERT_TRUE(injecting) << "the text's typing never began";
  EXPECT_TRUE(typed) << "entry holds " << d.fixture.entry_text().size() << " of " << d.text.size() << " bytes";
  EXPECT_TRUE(next_started) << "the press made during the typing was dropped";
  EXPECT_FALSE(d.log.contains("ignored: current state is Injecting"));
}

TEST(TypingGui, SigtermRightAfterTypingOffLayoutCharactersLeavesTheWholeText) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside tests/gui/desktop-session";
  // Russian on the "us" layout: every letter a borrowed key.
  TypedDictation d(repeated(U"Съешь же ещё этих мягких французских булок, да выпей чаю. ", 1000));
  bool injecting = false, typed_out = false;
  const std::string failure = d.run([&](state::AppState& a) {
    if (!(injecting = typing_begins(a))) return;
    // A window busy elsewhere: its keys wait unread until the program is gone.
    kill(d.fixture.pid(), SIGSTOP);
    typed_out = eventually([&] { return a.get_recording_state() == state::RecordingState::Idle; }, 30s);
    kill(getpid(), SIGTERM);
    // The signal, not the driver's end, is what quits.
    eventually([&] { return d.log.contains("Quitting on SIGTERM"); }, 10s);
  });
  kill(d.fixture.pid(), SIGCONT);
  ASSERT_EQ(failure, "");
  ASSERT_TRUE(injecting) << "the text's typing never began";
  ASSERT_TRUE(typed_out) << "the typing never ended";
  EXPECT_TRUE(d.log.contains("Quitting on SIGTERM"));
  EXPECT_TRUE(d.fixture.wait_for_entry(d.text, 20s))
      << "entry holds " << d.fixture.entry_text().size() << " of " << d.text.size() << " bytes";
}

}  // namespace
}  // namespace qv
