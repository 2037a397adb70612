// Latencies of one voice input around its end, on the simulated desktop and
// microphone against the in-process fake service (which answers at once):
//  - from the second press of the recording shortcut to STOP_MIC arriving at
//    the service (stop sending, release the microphone, drain the loop, flush
//    the encoder, write the frame); the stop's own pauses (20 ms for the
//    loop to drain, 50 ms between the flush and STOP_MIC) make 70 ms its floor;
//  - from the service's final text to its last key in the target field
//    (result handling, the final-text wait, re-activation, typing).
// Each iteration is one whole recording; only the measured span is timed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "core/log/logger.hpp"
#include "support/temp_dir.hpp"
#include "support/test_audio.hpp"
#include "support/voice_rig.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qv::state::RecordingState;

std::int64_t now_ns() { return Clock::now().time_since_epoch().count(); }

struct Bench {
  Bench() {
    // Quiet unless QUILLVOX_LOG asks for the records (the start-up mode prints them).
    if (!std::getenv("QUILLVOX_LOG")) qv::log::install(qv::log::LogFilter{qv::log::Level::Error, {}}, {});
    qv::test::VoiceRigOptions o;
    o.speech_16k = qv::test::speech_16k(dir.path(), "Timing the end of a short spoken sentence.");
    o.service.transcript_on_stop = "Timing the end of a short spoken sentence.";
    // Called after the scripted replies went out.
    o.service.on_client_text = [this](const nlohmann::json& frame) {
      if (frame.value("type", "") == "STOP_MIC") stop_mic_ns = now_ns();
    };
    rig = std::make_unique<qv::test::VoiceRig>(std::move(o));
  }

  // One recording; answers the two spans in seconds, or none on a failure.
  std::optional<std::pair<double, double>> round(benchmark::State& state) {
    stop_mic_ns = 0;
    rig->press_shortcut();
    if (!rig->wait_state(RecordingState::Recording, 10s) || !rig->wait_packets(5, 10s)) {
      state.SkipWithError("the recording did not start streaming");
      return std::nullopt;
    }
    const std::int64_t pressed = now_ns();
    rig->press_shortcut();
    if (!rig->wait_state(RecordingState::Idle, 20s) || stop_mic_ns == 0) {
      state.SkipWithError("the recording did not end with STOP_MIC");
      return std::nullopt;
    }
    const double to_stop_mic = static_cast<double>(stop_mic_ns - pressed) / 1e9;
    const double to_field = static_cast<double>(rig->keys.last_up_ns.load() - stop_mic_ns) / 1e9;
    return std::pair{to_stop_mic, to_field};
  }

  qv::test::TempDir dir;
  std::atomic<std::int64_t> stop_mic_ns{0};
  std::unique_ptr<qv::test::VoiceRig> rig;
};

// Times one of the two spans of each recording.
void measure(benchmark::State& state, double std::pair<double, double>::*span) {
  if (!qv::test::audio_tools_available()) return state.SkipWithError("espeak-ng/sox missing");
  Bench b;
  for (auto _ : state) {
    auto spans = b.round(state);
    if (!spans) break;
    state.SetIterationTime((*spans).*span);
  }
}

void BM_SecondPressToStopMic(benchmark::State& state) { measure(state, &std::pair<double, double>::first); }
BENCHMARK(BM_SecondPressToStopMic)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FinalTextToField(benchmark::State& state) { measure(state, &std::pair<double, double>::second); }
BENCHMARK(BM_FinalTextToField)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
