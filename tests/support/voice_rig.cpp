#include <gtest/gtest.h>

#include "support/voice_rig.hpp"

#include <algorithm>
#include <future>

#include <boost/asio/post.hpp>

#include "session/recording_shortcut.hpp"

namespace qv::test {

using namespace std::chrono_literals;

void RigEvents::emit(std::string_view name, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(mutex);
  events.emplace_back(std::string(name), payload);
}

std::vector<std::pair<std::string, nlohmann::ordered_json>> RigEvents::list() const {
  std::lock_guard lock(mutex);
  return events;
}

std::vector<std::string> RigEvents::names() const {
  std::vector<std::string> out;
  for (auto& e : list()) out.push_back(e.first);
  return out;
}

VoiceRig::VoiceRig(VoiceRigOptions o) : service(o.service), clock(o.clock ? *o.clock : real_clock) {
  desktop.add_app(kEditor, "Editor", "");
  desktop.add_app(kMail, "Mail", "");
  desktop.front_pid = kEditor;

  platform::sim::SimMicSpec spec;
  spec.name = "Studio Mic";
  spec.rate = 16000;
  spec.buffer_frames = 160;
  spec.signal = platform::sim::samples(std::move(o.speech_16k), o.loop_speech);
  mic.add_device(std::move(spec));
  mic.set_default("Studio Mic");

  auto s = app.read_settings();
  s.capture_input_context = false;
  app.store_settings(s);
  app.active_injection_method.set(config::InjectionMethod::KeyboardSimulation);
  app.set_auth_token(o.token);
  app.signed_in.set(true);

  app::VoiceInputOptions vo;
  vo.websocket_url = [this, info = o.url_user_info, host = o.url_host] {
    auto url = host.empty() ? service.url() : service.url(host);
    if (!info.empty()) url.insert(url.find("://") + 3, info + "@");
    return url;
  };
  vo.api_base_url = [base = o.api_base_url] { return base; };
  vo.own_pid = kSelf;
  vo.collect_corrections = false;
  voice = std::make_unique<app::VoiceInput>(
      app, clock, events, nap, overlay, app::VoiceInputPlatform{mic, platform::DesktopPorts{probe, probe, keys, probe, desktop.clock}, &mic}, runtime.executor(),
      [this](std::function<void()> f) { runtime.run_blocking(std::move(f)); }, std::move(vo));

  std::promise<std::thread::id> io_thread;
  boost::asio::post(runtime.executor(), [&io_thread] { io_thread.set_value(std::this_thread::get_id()); });
  probe.forbid(io_thread.get_future().get());

  // The microphone's time runs four times faster than the wall clock.
  pacer_ = std::thread([this] {
    while (pacing_) {
      mic.advance(20ms);
      std::this_thread::sleep_for(5ms);
    }
  });
}

VoiceRig::~VoiceRig() {
  pacing_ = false;
  pacer_.join();
  voice->close_connection(2s);
  runtime.shutdown();
  voice.reset();
}

void VoiceRig::press_shortcut() {
  voice->on_global_shortcut(kRecordKey, platform::ShortcutState::Pressed);
  voice->on_global_shortcut(kRecordKey, platform::ShortcutState::Released);
}

namespace {
template <class Pred>
bool poll(Pred pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}
}  // namespace

bool VoiceRig::wait_state(state::RecordingState want, std::chrono::milliseconds limit) {
  return poll([&] { return app.get_recording_state() == want; }, limit);
}

bool VoiceRig::wait_packets(std::uint64_t at_least, std::chrono::milliseconds limit) {
  return poll(
      [&] {
        auto c = app.streaming_client.get();
        return c && c->packet_counter().load() >= at_least;
      },
      limit);
}

std::string VoiceRig::field_text(std::int32_t pid) {
  auto f = desktop.apps.at(pid).focused;
  return f && f->text ? *f->text : std::string();
}

// Each ending lets go of its parts one after another just after the state
// returns to Idle, so the whole is awaited (briefly) before judging.
::testing::AssertionResult VoiceRig::all_released() {
  std::string missing;
  auto check = [&] {
    if (voice->controller().live_session()) return missing = "a session is still live", false;
    if (app.get_recording_state() != state::RecordingState::Idle)
      return missing = "state " + std::string(state::to_string(app.get_recording_state())), false;
    if (app.audio_capture.get()) return missing = "the capture is still held", false;
    if (mic.open_streams() != 0) return missing = std::to_string(mic.open_streams()) + " microphone streams open", false;
    if (power.held() != 0) return missing = std::to_string(power.held()) + " power assertions held", false;
    if (voice->guards().start_in_progress || voice->guards().stop_in_progress)
      return missing = "a guard is still taken", false;
    return true;
  };
  if (poll(check, 2s)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << missing;
}

bool VoiceRig::wait_event(const std::string& name, std::chrono::milliseconds limit) {
  return poll(
      [&] {
        auto names = events.names();
        return std::find(names.begin(), names.end(), name) != names.end();
      },
      limit);
}

}  // namespace qv::test
