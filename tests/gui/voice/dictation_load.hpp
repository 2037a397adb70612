// Dictations into the GTK fixture while other accessible applications run:
// one with a large accessible tree for the whole run, and one that starts and
// quits in the middle of it. The program is assembled in this process (the
// real desktop, the GTK shell, PulseAudio from a private server, the fake
// service) and driven through its recording shortcut, one dictation every
// `apart`. Shared by the gui test and the benchmark; run inside
// tests/gui/desktop-session. Every wait is bounded.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/run.hpp"
#include "gui/voice/gui_program.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "support/fake_service.hpp"
#include "support/private_pulse.hpp"
#include "support/temp_dir.hpp"
#include "support/text_fixture.hpp"

namespace qv::test {

struct DictationLoadResult {
  int dictations = 0;
  int typed = 0;  // dictations whose text reached the field
  // Per typed dictation: the service's final text to the last character in
  // the field, in milliseconds.
  std::vector<double> final_to_field_ms;
  std::string failure;  // empty when every step ran
};

inline constexpr const char* kLoadTranscript = "One more dictation.";
inline constexpr int kLargeTree = 5000;
inline constexpr std::chrono::milliseconds kLeastGap{400};

// A thread joined when it goes out of scope, however the scope is left.
struct Joined {
  std::thread t;
  ~Joined() {
    if (t.joinable()) t.join();
  }
};

inline int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

inline DictationLoadResult run_dictation_load(int dictations, std::chrono::milliseconds apart) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  DictationLoadResult result;
  result.dictations = dictations;

  PrivatePulse pulse;
  if (!pulse.started()) return {dictations, 0, {}, "the private PulseAudio server did not start"};
  const std::string speech = pulse.speak_to_file("Hello there.", "hello.wav");
  TempDir home;
  use_private_home(home);

  std::mutex finals_mutex;
  std::vector<std::int64_t> finals_ns;  // when each final text went out
  FakeServiceOptions so;
  so.transcript_on_stop = kLoadTranscript;
  // Called once the final text for this STOP_MIC has gone out.
  so.on_client_text = [&](const nlohmann::json& frame) {
    if (frame.value("type", "") != "STOP_MIC") return;
    std::lock_guard g(finals_mutex);
    finals_ns.push_back(Clock::now().time_since_epoch().count());
  };
  FakeService service(so);

  LogCapture logs;
  TextFixture large({"--tree=" + std::to_string(kLargeTree), "--background"});
  TextFixture fixture;
  if (!large.started() || !fixture.started()) return {dictations, 0, {}, "a GTK fixture did not start"};

  platform::linux_backend::PulseAudioInput microphones;
  DesktopProgram program;
  config::Settings settings = shortcut_settings();
  settings.voice_input_animation_mode = config::VoiceInputAnimationMode::MultiLine;
  settings.capture_input_context = true;
  auto options = program.options(settings, microphones, service);

  std::thread driver([&] {
    ExitShellAtEnd exit_at_end{*program.shell};
    auto fail = [&](std::string why) { result.failure = std::move(why); };
    if (!eventually([&] { return program.voice.load() != nullptr; }, 60s)) return fail("no voice input");
    if (!record_shortcut_registered(logs)) return fail("the recording shortcut was never registered");
    auto& a = *program.app.load();
    fixture.command("set entry ");
    put_main_window_away(*program.shell, logs);
    fixture.command("focus entry");
    if (!eventually([&] { return program.desktop.frontmost.frontmost_pid() == fixture.pid(); }, 10s))
      return fail("the fixture never became the active window");

    std::unique_ptr<TextFixture> passing;  // the application that comes and goes
    Joined passing_thread;
    auto starts_of = [&] { return service.text_frames("START_MIC"); };
    // Watches the field every millisecond (the fixture rewrites its file on
    // every change): when the k-th text is complete there.
    std::vector<std::int64_t> typed_ns;  // the watcher's until it is joined
    std::atomic<int> typed{0};
    std::atomic<bool> watching{true};
    Joined watcher;
    watcher.t = std::thread([&] {
      while (watching) {
        const int n = count_of(fixture.entry_text(), kLoadTranscript);
        const auto now = Clock::now().time_since_epoch().count();
        while (static_cast<int>(typed_ns.size()) < n) typed_ns.push_back(now);
        typed = static_cast<int>(typed_ns.size());
        std::this_thread::sleep_for(1ms);
      }
    });
    // A person's pace: start, speak, stop, and the next start `apart` after
    // the last, whatever the program is still doing.
    for (int i = 0; i < dictations; ++i) {
      const auto begun = Clock::now();
      // Started and ended on threads of their own: both wait for the window.
      if (i == dictations / 3) {
        passing_thread.t = std::thread([&] { passing = std::make_unique<TextFixture>(std::vector<std::string>{"--background"}); });
      }
      if (i == 2 * dictations / 3 && passing_thread.t.joinable()) {
        passing_thread.t.join();
        passing_thread.t = std::thread([&] { passing.reset(); });
      }
      const int started_before = starts_of();
      press_record_shortcut();
      if (!eventually([&] { return starts_of() > started_before; }, 1s)) {
        result.failure += "dictation " + std::to_string(i) + " did not start; ";
        std::this_thread::sleep_until(begun + apart);
        continue;
      }
      pulse.play(speech);
      eventually([&] {
        auto c = a.streaming_client.get();
        return c && c->packet_counter().load() >= 5;
      }, 5s);
      press_record_shortcut();
      // Nobody starts again within a moment of stopping, whatever the pace
      // (the first capture of a session can take a second to deliver audio).
      std::this_thread::sleep_until(std::max(begun + apart, Clock::now() + kLeastGap));
    }
    eventually([&] { return typed.load() >= dictations; }, 10s);
    watching = false;
    watcher.t.join();
    result.typed = static_cast<int>(typed_ns.size());
    std::lock_guard g(finals_mutex);
    for (std::size_t k = 0; k < typed_ns.size() && k < finals_ns.size(); ++k)
      result.final_to_field_ms.push_back(double(typed_ns[k] - finals_ns[k]) / 1e6);
  });
  (void)app::run_with(*program.shell, std::move(options));
  driver.join();
  return result;
}

// The q-quantile (0..1) of `samples`, nearest rank.
inline double quantile(std::vector<double> samples, double q) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(q * double(samples.size() - 1) + 0.5);
  return samples[std::min(rank, samples.size() - 1)];
}

}  // namespace qv::test
