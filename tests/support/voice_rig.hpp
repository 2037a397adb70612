// A whole voice input on the simulated desktop and microphone, talking to the
// in-process fake recognition service: the microphone plays a sentence, the
// recording shortcut goes through the real handler, the text lands in the
// simulated editor's field. Every wait is bounded.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/voice_input.hpp"
#include "platform/sim/sim_audio.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_power_assertions.hpp"
#include "runtime/io_runtime.hpp"
#include "runtime/real_clock.hpp"
#include "support/fake_service.hpp"
#include "support/thread_probe.hpp"

namespace qv::test {

struct RigEvents final : events::EventSink {
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> list() const;
  std::vector<std::string> names() const;

  mutable std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
};

// Records what the session asked of the overlay.
struct RigOverlay final : session::OverlayPort {
  boost::asio::awaitable<std::optional<platform::Rect>> monitor_logical_frame() override {
    co_return platform::Rect{0, 0, 1920, 1080};
  }
  void move_logical(double, double) override {}
  void reset_overlay_size() override {}
  void show_overlay_native() override { visible = true; }
  void raise_overlay() override { visible = true; }
  void hide() override { visible = false; }
  boost::asio::awaitable<std::optional<platform::Point>> centre_logical() override {
    co_return platform::Point{960, 920};
  }
  std::atomic<bool> visible{false};
};

// The simulated keyboard, noting when the last key went up; each key press
// may be made to take a while, as a real keyboard's does.
struct TimedKeys final : platform::KeySynth {
  explicit TimedKeys(platform::KeySynth& inner) : inner(inner) {}
  bool unicode_key_down(std::u32string_view chunk) override {
    ++downs;
    if (const int ms = press_ms.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return inner.unicode_key_down(chunk);
  }
  bool unicode_key_up() override {
    const bool ok = inner.unicode_key_up();
    last_up_ns = std::chrono::steady_clock::now().time_since_epoch().count();
    return ok;
  }
  void paste_key(bool down) override { inner.paste_key(down); }
  std::expected<void, std::string> copy_keystroke() override { return inner.copy_keystroke(); }
  platform::KeySynth& inner;
  std::atomic<std::int64_t> last_up_ns{0};
  std::atomic<int> downs{0};
  std::atomic<int> press_ms{0};
};

struct VoiceRigOptions {
  std::vector<float> speech_16k;  // what the microphone plays, over and over
  bool loop_speech = true;        // false: once, then silence
  FakeServiceOptions service;
  // "user:password" put into the service address ("" for none).
  std::string url_user_info;
  // The host put into the service address in place of 127.0.0.1 ("" keeps it).
  std::string url_host;
  std::string token = "rig-token";
  // The voice input's time (a VirtualClock the test moves on); none: real
  // time. Must outlive the rig.
  runtime::Clock* clock = nullptr;
  // The REST base (voice translation); the default refuses connections.
  std::string api_base_url = "http://127.0.0.1:9";
};

class VoiceRig {
 public:
  static constexpr std::int32_t kEditor = 100, kMail = 200, kSelf = 999;
  static inline const platform::Shortcut kRecordKey{platform::kAlt, "KeyR"};

  explicit VoiceRig(VoiceRigOptions options);
  ~VoiceRig();

  // The recording shortcut, pressed and released.
  void press_shortcut();
  bool wait_state(state::RecordingState want, std::chrono::milliseconds limit);
  bool wait_packets(std::uint64_t at_least, std::chrono::milliseconds limit);
  std::string field_text(std::int32_t pid = kEditor);
  // Whether the event was emitted (at any time) within `limit`.
  bool wait_event(const std::string& name, std::chrono::milliseconds limit);
  // Nothing live, the microphone closed, no power assertion, no guard held.
  ::testing::AssertionResult all_released();

  FakeService service;
  // First in, last out: waits still pending in the state post to it.
  runtime::IoRuntime runtime;
  runtime::RealClock real_clock;
  runtime::Clock& clock;  // real_clock or the options' clock
  state::AppState app{clock};
  RigEvents events;
  platform::sim::SimPowerAssertions power;
  platform::AppNap nap{power};
  RigOverlay overlay;
  platform::sim::SimDesktop desktop;
  // Notes every desktop call made on the io thread.
  ThreadProbeDesktop probe{desktop, desktop, desktop, desktop};
  TimedKeys keys{probe};
  platform::sim::SimAudioInput mic;
  std::unique_ptr<app::VoiceInput> voice;

 private:
  std::atomic<bool> pacing_{true};
  std::thread pacer_;
};

// The audio frames the service has received.
inline std::size_t binary_frames(const FakeService& s) {
  std::size_t n = 0;
  for (const auto& f : s.frames()) n += f.binary ? 1 : 0;
  return n;
}

}  // namespace qv::test
