// A whole recording on the simulated desktop against the fake recognition
// service: spoken audio goes out as Opus, the scripted text comes back and is
// typed into the focused field of the target application.
#include <gtest/gtest.h>

#include <thread>

#include "injector/app_state_method.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_power_assertions.hpp"
#include "runtime/io_runtime.hpp"
#include "runtime/real_clock.hpp"
#include "session/client_streaming.hpp"
#include "session/recording_stop.hpp"
#include "session/services_desktop.hpp"
#include "support/fake_service.hpp"
#include "support/io_thread.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_audio.hpp"

namespace qv::session {
namespace {

using namespace std::chrono_literals;
constexpr std::int32_t kEditor = 100, kMail = 200, kSelf = 999;

struct Events final : events::EventSink {
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex);
    list.emplace_back(std::string(name), payload);
  }
  std::vector<std::string> names() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (auto& e : list) out.push_back(e.first);
    return out;
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> list;
};

struct NoOverlay final : OverlayPort {
  boost::asio::awaitable<std::optional<platform::Rect>> monitor_logical_frame() override { co_return std::nullopt; }
  void move_logical(double, double) override {}
  void reset_overlay_size() override {}
  void show_overlay_native() override {}
  void raise_overlay() override {}
  void hide() override {}
  boost::asio::awaitable<std::optional<platform::Point>> centre_logical() override { co_return std::nullopt; }
};

class VoiceSessionTest : public ::testing::Test {
 protected:
  VoiceSessionTest() {
    test::FakeServiceOptions o;
    o.transcript_on_stop = "Hello, world.";
    fake = std::make_unique<test::FakeService>(o);
    sim.add_app(kEditor, "Editor", "");
    sim.add_app(kMail, "Mail", "");
    sim.front_pid = kEditor;
    auto s = app.read_settings();
    s.capture_input_context = false;
    s.show_floating_window = false;
    app.store_settings(s);
    app.active_injection_method.set(config::InjectionMethod::KeyboardSimulation);
  }
  ~VoiceSessionTest() override {
    feeding = false;
    if (feeder.joinable()) feeder.join();
    if (auto c = app.streaming_client.take()) io.run(streaming.disconnect(*c), 5s);
  }

  // Feeds 40 ms chunks of the sentence while the session is recording.
  void feed(std::vector<float> speech) {
    feeder = std::thread([this, speech = std::move(speech)] {
      std::size_t at = 0;
      while (feeding && at < speech.size()) {
        if (app.get_recording_state() != state::RecordingState::Recording) break;
        audio::AudioChunk c;
        const std::size_t n = std::min<std::size_t>(640, speech.size() - at);
        c.samples.assign(speech.begin() + at, speech.begin() + at + n);
        c.sample_rate = 16000;
        auto r = streaming.send_audio_chunk(c);
        if (r && *r == audio::SendOutcome::Sent) at += n;
        std::this_thread::sleep_for(1ms);
      }
      fed = at;
    });
  }

  test::LogCapture logs;
  std::unique_ptr<test::FakeService> fake;
  test::IoThread io;
  runtime::RealClock clock;
  state::AppState app{clock};
  SessionController ctl{app};
  Events events;
  platform::sim::SimPowerAssertions power;
  platform::AppNap nap{power};
  NoOverlay overlay;
  platform::sim::SimDesktop sim;
  injector::AppStateInjectionMethod method{app};
  injector::DesktopServices services{sim.ports(), method};
  runtime::IoRuntime pool;
  ServicesDesktop desktop{services, [this](std::function<void()> f) { pool.run_blocking(std::move(f)); }};
  ClientStreaming streaming{app, io.executor(), TranscriptionHandlerDeps{app, ctl, events,
                                                                         [this] {
                                                                           auto c = app.streaming_client.get();
                                                                           return c ? c->get_active_session_id()
                                                                                    : std::nullopt;
                                                                         },
                                                                         {}}};
  RecordingGuards guards;
  std::atomic<bool> feeding{true};
  std::atomic<std::size_t> fed{0};
  std::thread feeder;
  std::vector<float> speech;
  RecordingDeps deps{app,
                     ctl,
                     events,
                     nap,
                     clock,
                     overlay,
                     desktop,
                     streaming,
                     [](audio::CaptureInitRequest, runtime::OneShot<audio::CaptureInitResult> slot) {
                       audio::MicSelfCheckResult r;
                       r.selected_device = "Speech";
                       slot.set(std::move(r));
                     },
                     [this](audio::ChunkReceiver, std::vector<audio::AudioChunk>, bool) { feed(speech); },
                     [](std::function<void()> f) { f(); },
                     io.executor(),
                     [this] { return fake->url(); },
                     kSelf,
                     {},
                     {},
                     {}};
};

std::string field_text(platform::sim::SimDesktop& sim, std::int32_t pid) {
  auto f = sim.apps.at(pid).focused;
  return f && f->text ? *f->text : std::string();
}

TEST_F(VoiceSessionTest, SpokenSentenceIsTypedIntoTheTargetField) {
  if (!test::audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  test::TempDir dir;
  speech = test::speech_16k(dir.path(), "Hello world, this is a short test.");
  auto started = io.run(start_recording(deps, guards), 10s);
  ASSERT_TRUE(started && *started) << (started ? started->error() : "start did not finish");
  ASSERT_TRUE(fake->wait_for_text("START_MIC", 3s));
  // Let some speech go out before the stop.
  for (int i = 0; i < 300 && app.streaming_client.get() &&
                  app.streaming_client.get()->packet_counter().load() < 20;
       ++i)
    std::this_thread::sleep_for(10ms);

  auto text = io.run(stop_recording(deps, guards), 20s);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "Hello, world.");
  EXPECT_EQ(field_text(sim, kEditor), "Hello, world.");

  auto stop = fake->wait_for_text("STOP_MIC", 1s);
  ASSERT_TRUE(stop);
  std::size_t binary = 0;
  for (const auto& f : fake->frames()) binary += f.binary ? 1 : 0;
  EXPECT_GE(binary, 20u);
  EXPECT_EQ((*stop)["payload"]["last_packet_seq"].get<std::size_t>(), binary);

  EXPECT_EQ(events.names(),
            (std::vector<std::string>{"recording_started", "audio_device_auto_switched", "connection_state_changed",
                                      "connection_state_changed", "recording_processing", "recording_stopped"}));
  EXPECT_EQ(events.list[2].second, "connecting");
  EXPECT_EQ(events.list[3].second, "connected");
  EXPECT_EQ(events.list.back().second, "Hello, world.");
  EXPECT_EQ(app.get_recording_state(), state::RecordingState::Idle);
  EXPECT_EQ(power.held(), 0u);

  // A second stop and the service repeating the old round type nothing more.
  EXPECT_EQ(io.run(stop_recording(deps, guards), 5s), std::string());
  EXPECT_EQ(field_text(sim, kEditor), "Hello, world.");
}

TEST_F(VoiceSessionTest, ForeignAppInFrontGetsTheCopyFallback) {
  if (!test::audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  test::TempDir dir;
  speech = test::speech_16k(dir.path(), "Testing the copy fallback.");
  auto started = io.run(start_recording(deps, guards), 10s);
  ASSERT_TRUE(started && *started);
  for (int i = 0; i < 300 && app.streaming_client.get()->packet_counter().load() < 10; ++i)
    std::this_thread::sleep_for(10ms);
  sim.front_pid = kMail;
  auto text = io.run(stop_recording(deps, guards), 20s);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "Hello, world.");
  EXPECT_EQ(field_text(sim, kEditor), "");
  EXPECT_EQ(field_text(sim, kMail), "");
  bool fallback = false;
  for (auto& e : events.list) fallback |= e.first == "text_copy_fallback";
  EXPECT_TRUE(fallback);
}

TEST_F(VoiceSessionTest, DiscardTypesNothing) {
  if (!test::audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox missing";
  test::TempDir dir;
  speech = test::speech_16k(dir.path(), "This will be thrown away.");
  auto started = io.run(start_recording(deps, guards), 10s);
  ASSERT_TRUE(started && *started);
  for (int i = 0; i < 300 && app.streaming_client.get()->packet_counter().load() < 10; ++i)
    std::this_thread::sleep_for(10ms);
  const auto session = *ctl.live_session();
  ASSERT_TRUE(io.run(discard_recording(deps, session), 5s));
  EXPECT_TRUE(fake->wait_for_text("STOP_MIC", 2s));
  std::this_thread::sleep_for(100ms);  // the scripted answer arrives for a round that is gone
  EXPECT_EQ(io.run(stop_recording(deps, guards), 5s), std::string());
  EXPECT_EQ(field_text(sim, kEditor), "");
  EXPECT_EQ(app.get_recording_state(), state::RecordingState::Idle);
  EXPECT_EQ(power.held(), 0u);
}

}  // namespace
}  // namespace qv::session
