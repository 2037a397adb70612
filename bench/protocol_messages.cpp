// Parsing a server result frame and writing a client frame: both run for
// every message of a recording.
#include <benchmark/benchmark.h>

#include "protocol/messages.hpp"

namespace {

using namespace qv::protocol;

const std::string kPartial =
    R"({"type":"ASR_PARTIAL","session_id":"9f0c2a4e-5d1b-4c7e-8a3f-1b2c3d4e5f60","timestamp":1765929600123,)"
    R"("payload":{"text":"the quick brown fox jumps over the lazy dog","is_final":false,"round_id":"round-42",)"
    R"("event_type":"EVENT_TYPE_PARTIAL","delta_text":" dog","unstable_text":"","delta_is_rewrite":false,)"
    R"("latency_ms":87}})";

void BM_ParseServerResultFrame(benchmark::State& state) {
  for (auto _ : state) {
    auto m = parse_server_message(kPartial);
    auto r = transcription_result_from_message(*m);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPartial.size()));
}
BENCHMARK(BM_ParseServerResultFrame);

void BM_SerializeStartMic(benchmark::State& state) {
  ClientPayload p;
  p.mode = "normal";
  p.language = "auto";
  p.format = "opus";
  p.sample_rate = 16000;
  p.round_id = "round-42";
  MicOptions o;
  o.enable_llm = true;
  o.smart_punctuation = true;
  o.voice_mode = "normal";
  o.app_name = "Text Editor";
  o.opus_frame_ms = 20;
  o.opus_bitrate_bps = 24000;
  o.opus_adaptive = false;
  o.opus_max_frame_ms = 20;
  o.realtime_partial = true;
  p.options = o;
  ClientMessage m{ClientMessageType::START_MIC, "9f0c2a4e-5d1b-4c7e-8a3f-1b2c3d4e5f60", 1765929600123, p};
  for (auto _ : state) {
    auto s = serialize_client_message(m);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SerializeStartMic);

void BM_SerializeStopMic(benchmark::State& state) {
  auto m = new_stop_mic_message("9f0c2a4e-5d1b-4c7e-8a3f-1b2c3d4e5f60", 1234);
  for (auto _ : state) {
    auto s = serialize_client_message(m);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SerializeStopMic);

}  // namespace
