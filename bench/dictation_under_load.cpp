// From the service's final text to its last character in the GTK fixture's
// entry, over twenty dictations 1.5 s apart, while an application with
// thousands of accessible objects runs and another starts and quits (the
// program assembled in this process, driven through its recording shortcut;
// tests/gui/voice/dictation_load.hpp). Reports p50 and p95 in milliseconds.
// Run inside tests/gui/desktop-session with the fixture built.
#include <benchmark/benchmark.h>

#include <chrono>

#include "gui/voice/dictation_load.hpp"

namespace {

using namespace std::chrono_literals;

void BM_FinalTextToFieldUnderLoad(benchmark::State& state) {
  for (auto _ : state) {
    const auto r = qv::test::run_dictation_load(20, 1500ms);
    if (!r.failure.empty() || r.final_to_field_ms.empty()) {
      state.SkipWithError(r.failure.empty() ? "nothing was typed" : r.failure.c_str());
      return;
    }
    const double p95 = qv::test::quantile(r.final_to_field_ms, 0.95);
    state.SetIterationTime(p95 / 1000.0);
    state.counters["typed"] = r.typed;
    state.counters["p50_ms"] = qv::test::quantile(r.final_to_field_ms, 0.5);
    state.counters["p95_ms"] = p95;
    state.counters["max_ms"] = qv::test::quantile(r.final_to_field_ms, 1.0);
  }
}
BENCHMARK(BM_FinalTextToFieldUnderLoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
