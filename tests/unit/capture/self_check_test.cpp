#include <gtest/gtest.h>

#include "audio/self_check.hpp"
#include "platform/sim/sim_audio.hpp"
#include "support/log_capture.hpp"

namespace qv::audio {
namespace {

using config::MicPreference;
using platform::sim::SimAudioInput;
using platform::sim::SimMicSpec;
using platform::sim::SimSignal;

constexpr const char* kDefaultMic = config::kSystemDefaultDeviceId;

SimMicSpec signal_mic(std::string name, SimSignal signal) {
  SimMicSpec s;
  s.name = std::move(name);
  s.rate = 16000;
  s.buffer_frames = 160;
  s.signal = std::move(signal);
  return s;
}
SimSignal alive() { return platform::sim::sine(300, 0.1f, 16000); }
SimSignal dead() { return platform::sim::silence(); }
// Exactly one non-zero sample in the first chunk: one non-zero chunk with a tiny rms.
SimSignal one_blip(float rms) {
  return [rms](std::uint64_t frame, std::uint16_t) { return frame == 0 ? rms * std::sqrt(640.0f) : 0.0f; };
}

std::vector<std::string> opened(const SimAudioInput& sim) {
  std::vector<std::string> out;
  for (const auto& e : sim.events())
    if (e.rfind("open ", 0) == 0) out.push_back(e.substr(5));
  return out;
}

struct SelfCheck : ::testing::Test {
  SimAudioInput sim;
  AudioContext ctx{sim, sim};
  test::LogCapture logs;
};

TEST(SelfCheckRules, HealthAndNonZeroChunks) {
  struct Case { float max_rms; std::uint32_t non_zero; bool healthy; } cases[] = {
      {0.00015f, 0, true}, {0.00014f, 1, false}, {0.0001f, 1, false}, {0.0f, 2, true}, {0.0f, 0, false}};
  for (auto c : cases) EXPECT_EQ(is_healthy(c.max_rms, c.non_zero), c.healthy) << c.max_rms << " " << c.non_zero;
  AudioChunk zeros{std::vector<float>(640, 0.0f)};
  EXPECT_FALSE(is_non_zero_chunk(zeros));
  zeros.samples[5] = 1e-9f;
  EXPECT_TRUE(is_non_zero_chunk(zeros));
  AudioChunk loud{{}, 0, 16000, 0.0002f};
  EXPECT_TRUE(is_non_zero_chunk(loud));
}

TEST(SelfCheckRules, CandidateOrder) {
  struct Case {
    const char* what;
    std::vector<MicPreference> prefs;
    std::vector<std::string> listed;
    std::vector<Candidate> expected;
  };
  const Case cases[] = {
      {"A fails, B next, then default and the others",
       {{"A", true}, {"B", true}}, {"C", "A", "B", "D"}, {"B", std::nullopt, "C", "D"}},
      {"default named in the list (even disabled) is not added",
       {{"A", true}, {kDefaultMic, false}}, {"A", "C"}, {"C"}},
      {"a disabled preference keeps its device out", {{"A", true}, {"B", false}}, {"A", "B", "C"},
       {std::nullopt, "C"}},
      {"no enabled preferences", {{"A", false}}, {"A", "B"}, {std::nullopt, "B"}},
      {"only the system default", {{kDefaultMic, true}}, {"A"}, {"A"}},
  };
  for (const auto& c : cases) EXPECT_EQ(remaining_candidates(c.prefs, c.listed), c.expected) << c.what;
  EXPECT_EQ(enabled_candidates({{kDefaultMic, true}, {"X", false}, {"Y", true}}),
            (std::vector<Candidate>{std::nullopt, "Y"}));
  EXPECT_EQ(debug_text(std::nullopt), "None");
  EXPECT_EQ(debug_text(std::string("Mic \"2\"")), R"x(Some("Mic \"2\""))x");
}

TEST_F(SelfCheck, WorkingTopPreferenceOpensWithoutProbing) {
  sim.add_device(signal_mic("A", alive()));
  sim.add_device(signal_mic("B", alive()));
  auto r = mic_self_check(ctx, {{"A", true}, {"B", true}}, {});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->selected_device, "A");
  EXPECT_EQ(r->chunks, 0u);
  EXPECT_TRUE(r->prefetched.empty());
  EXPECT_TRUE(r->capture->is_recording());
  EXPECT_EQ(opened(sim), std::vector<std::string>{"A"});
  EXPECT_TRUE(logs.has(log::Level::Info,
                       R"x(Mic self-check: 2 enabled preferences (priority order): ["#1: Some(\"A\")", "#2: Some(\"B\")"])x"));
  EXPECT_TRUE(logs.has(log::Level::Info, R"x(Mic self-check: priority #1 device Some("A") (resolved=Some("A")) opened successfully; skipping startup probe)x"));
}

TEST_F(SelfCheck, SystemDefaultPreferenceIsReportedAsTheDefaultNotItsName) {
  // Opening the preferred default device is no switch, so selected stays absent.
  sim.add_device(signal_mic("Built-in", alive()));
  sim.set_default("Built-in");
  auto r = mic_self_check(ctx, {{kDefaultMic, true}}, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->selected_device, std::nullopt);
  EXPECT_EQ(r->capture->device_name(), "Built-in");
}

TEST_F(SelfCheck, FailedTopSilentSecondLiveDefault) {
  sim.add_device(signal_mic("B", dead()));
  sim.add_device(signal_mic("Def", alive()));
  sim.add_device(signal_mic("Other", alive()));
  sim.set_default("Def");
  auto r = mic_self_check(ctx, {{"A", true}, {"B", true}}, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->selected_device, std::nullopt);  // the system default candidate
  EXPECT_EQ(r->capture->device_name(), "Def");
  EXPECT_EQ(opened(sim), (std::vector<std::string>{"B", "Def"}));  // A never opened: it is not there
  EXPECT_EQ(sim.open_streams(), 1u);  // B was stopped
  EXPECT_GT(r->chunks, 0u);
  EXPECT_EQ(r->prefetched.size(), r->chunks);
  EXPECT_TRUE(logs.contains(R"x(Mic self-check: top-priority device Some("A") failed: )x"));
  EXPECT_TRUE(logs.contains(R"x(Mic self-check candidate Some("B"): chunks=)x"));
  EXPECT_TRUE(logs.contains("healthy=false"));
}

TEST_F(SelfCheck, DefaultResolvingToAProbedDeviceIsSkipped) {
  sim.add_device(signal_mic("B", dead()));
  sim.add_device(signal_mic("C", alive()));
  sim.set_default("B");
  auto r = mic_self_check(ctx, {{"A", true}, {"B", true}}, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->selected_device, "C");
  EXPECT_EQ(opened(sim), (std::vector<std::string>{"B", "B", "C"}));
  EXPECT_TRUE(logs.has(log::Level::Info,
                       R"x(Mic self-check: skipping candidate None — same physical device Some("B") already probed)x"));
}

TEST_F(SelfCheck, LoudestUnhealthyCandidateIsTheBestEffort) {
  sim.add_device(signal_mic("X", one_blip(0.00005f)));
  sim.add_device(signal_mic("Y", one_blip(0.00012f)));
  sim.add_device(signal_mic("Z", one_blip(0.00008f)));
  auto r = mic_self_check(ctx, {}, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->selected_device, "Y");
  EXPECT_EQ(r->non_zero_chunks, 1u);
  EXPECT_NEAR(r->max_rms, 0.00012f, 1e-6);
  EXPECT_EQ(sim.open_streams(), 1u);
  EXPECT_TRUE(r->capture->is_recording());
  EXPECT_TRUE(logs.has(log::Level::Warn,
                       R"x(Mic self-check: no healthy input; using best-effort candidate Some("Y") (max_rms=0.000120))x"));
}

TEST_F(SelfCheck, ProbeLimitsAndPrefetchCap) {
  // A live device ends its probe once 90 ms have passed; a dead one listens 180 ms.
  sim.add_device(signal_mic("Live", alive()));
  auto start = sim.now();
  auto r = mic_self_check(ctx, {}, {});
  ASSERT_TRUE(r);
  EXPECT_GE(sim.now() - start, std::chrono::milliseconds(90));
  EXPECT_LT(sim.now() - start, std::chrono::milliseconds(140));
  EXPECT_LE(r->prefetched.size(), kMaxPrefetched);

  SimAudioInput sim2;
  auto fast = signal_mic("Dead", dead());
  fast.buffer_frames = 16;  // 1 ms buffers
  sim2.add_device(fast);
  AudioContext ctx2{sim2, sim2};
  start = sim2.now();
  auto r2 = mic_self_check(ctx2, {}, {});
  ASSERT_TRUE(r2);
  EXPECT_GE(sim2.now() - start, std::chrono::milliseconds(180));
  EXPECT_EQ(r2->chunks, 4u);  // 180 ms of 40 ms chunks
}

TEST_F(SelfCheck, NothingOpensGivesTheExactError) {
  auto broken = signal_mic("Broken", alive());
  broken.build_error = "device busy";
  sim.add_device(broken);
  sim.set_default("Broken");
  auto r = mic_self_check(ctx, {{kDefaultMic, true}}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No available microphone device");
  EXPECT_EQ(sim.open_streams(), 0u);
}

}  // namespace
}  // namespace qv::audio
