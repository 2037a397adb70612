// Runs the real model through the real runtime (keep this program out of
// valgrind; LeakSanitizer needs `leak:libonnxruntime.so` suppressed).
#include "audio/silero_model_path.hpp"
#include "audio/silero_vad.hpp"
#include "build_paths.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "audio/vad.hpp"
#include "audio/vad_selection.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_audio.hpp"

namespace qv::audio {
namespace {
namespace fs = std::filesystem;

class SileroVadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(QV_ORT_LIBRARY) || !fs::exists(QV_VAD_MODEL)) {
      GTEST_SKIP() << "ONNX Runtime or the model is not installed (scripts/install-deps)";
    }
  }
  SileroSources sources(const std::string& model) {
    env_.set(kSileroModelEnv, model);
    return SileroSources{&env_, dir_.path(), dir_.path(), {QV_ORT_LIBRARY}, {}};
  }
  SileroVad load() {
    auto vad = SileroVad::load(sources(QV_VAD_MODEL));
    if (!vad) throw std::runtime_error(vad.error());
    return std::move(*vad);
  }
  // Probabilities of consecutive 512-sample windows (a partial tail is dropped).
  static std::vector<float> probabilities(SileroVad& vad, const std::vector<float>& audio) {
    std::vector<float> out;
    for (std::size_t i = 0; i + 512 <= audio.size(); i += 512) {
      auto p = vad.infer(std::span<const float>(audio).subspan(i, 512));
      EXPECT_TRUE(p.has_value()) << p.error();
      out.push_back(p.value_or(-1.0f));
    }
    return out;
  }
  static double share_of_speech(const std::vector<float>& p) {
    return double(std::count_if(p.begin(), p.end(), [](float x) { return x >= 0.5f; })) / double(p.size());
  }

  env::MapEnv env_;
  test::TempDir dir_;
};

TEST_F(SileroVadTest, LoadsTheModelAndLogsIt) {
  test::LogCapture logs;
  auto vad = load();
  EXPECT_EQ(vad.model_path(), fs::path(QV_VAD_MODEL));
  EXPECT_EQ(vad.frame_samples(), 512u);
  EXPECT_TRUE(std::all_of(vad.state().begin(), vad.state().end(), [](float v) { return v == 0.0f; }));
  EXPECT_TRUE(logs.has(log::Level::Info,
                       fmt::format("Silero VAD loaded from {} (frame=512 samples @ 16000Hz)", QV_VAD_MODEL)));
}

TEST_F(SileroVadTest, FoundWhateverFolderTheProgramStartsIn) {
  // Started at login or from a desktop entry: the working folder is the home
  // folder and nothing lies beside it or the executable.
  env::MapEnv no_override;
  SileroSources s = SileroSources::from_process(no_override);
  s.cwd = dir_.path();
  s.exe_dir = dir_.path();
  s.runtime_candidates = {QV_ORT_LIBRARY};
  auto vad = SileroVad::load(s);
  ASSERT_TRUE(vad) << vad.error();
  EXPECT_EQ(vad->model_path(), fs::path(QV_VAD_MODEL));
}

TEST_F(SileroVadTest, MarksSpeechAsSpeechAndSilenceOrNoiseAsNot) {
  if (!test::audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox not installed";
  auto vad = load();
  const auto speech = probabilities(
      vad, test::speech_16k(dir_.path(), "Please type this sentence into the document before the meeting starts."));
  EXPECT_GE(share_of_speech(speech), 0.6);

  struct Case {
    const char* name;
    std::vector<float> audio;
  };
  const Case quiet[] = {
      {"digital silence", test::silence_16k(dir_.path(), 3.0)},
      {"pink noise", test::noise_16k(dir_.path(), 3.0, "pinknoise", 0.01)},
      {"white noise", test::noise_16k(dir_.path(), 3.0, "whitenoise", 0.01)},
      {"steady tone", test::tone_16k(dir_.path(), 3.0, 440, 0.3)},
  };
  for (const auto& c : quiet) {
    SCOPED_TRACE(c.name);
    vad.reset();
    EXPECT_LT(share_of_speech(probabilities(vad, c.audio)), 0.05);
  }
}

TEST_F(SileroVadTest, CarriesStateBetweenFramesUntilReset) {
  if (!test::audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox not installed";
  auto vad = load();
  const auto speech = test::speech_16k(dir_.path(), "Hello there, how are you today?");
  const std::span<const float> first(speech.data() + 4096, 512);
  const auto fresh = vad.infer(first);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_TRUE(std::any_of(vad.state().begin(), vad.state().end(), [](float v) { return v != 0.0f; }));
  const auto again = vad.infer(first);  // same window, different memory
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*again, *fresh);
  vad.reset();
  EXPECT_TRUE(std::all_of(vad.state().begin(), vad.state().end(), [](float v) { return v == 0.0f; }));
  EXPECT_FLOAT_EQ(vad.infer(first).value_or(-1), *fresh);
}

TEST_F(SileroVadTest, RejectsFramesOfTheWrongLength) {
  auto vad = load();
  const std::vector<float> short_frame(320, 0.0f);
  EXPECT_EQ(vad.infer(short_frame).error(), "Silero frame must have 512 samples, got 320");
}

TEST_F(SileroVadTest, LoadFailuresAreReportedAsText) {
  test::write_file(dir_ / "garbage.onnx", std::string(70000, 'g'));
  const auto garbage = SileroVad::load(sources((dir_ / "garbage.onnx").string()));
  ASSERT_FALSE(garbage.has_value());
  EXPECT_FALSE(garbage.error().empty());  // the runtime's own parse error

  auto no_runtime = sources(QV_VAD_MODEL);
  no_runtime.runtime_candidates = {(dir_ / "libonnxruntime.so.1").string()};
  const auto missing = SileroVad::load(no_runtime);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("ONNX Runtime library not loadable: ")) << missing.error();
}

TEST_F(SileroVadTest, DrivesTheSpeechStateMachineOverARecording) {
  if (!test::audio_tools_available()) GTEST_SKIP() << "espeak-ng/sox not installed";
  auto vad = load();
  std::vector<float> audio = test::silence_16k(dir_.path(), 1.0);
  const auto speech = test::speech_16k(dir_.path(), "Send the report to the whole team tomorrow morning.");
  audio.insert(audio.end(), speech.begin(), speech.end());
  const auto tail = test::silence_16k(dir_.path(), 1.0);
  audio.insert(audio.end(), tail.begin(), tail.end());

  VoiceActivityDetector detector(VadConfig::silero());
  std::vector<VadOutput::Kind> kinds;
  std::size_t sent = 0;
  for (std::size_t i = 0; i + 512 <= audio.size(); i += 512) {
    const std::span<const float> frame(audio.data() + i, 512);
    auto p = vad.infer(frame);
    ASSERT_TRUE(p.has_value()) << p.error();
    auto out = detector.process_model_frame(frame, std::clamp(*p, 0.0f, 1.0f));
    sent += out.frames.size();
    if (out.kind != VadOutput::Kind::Silence) kinds.push_back(out.kind);
  }
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), VadOutput::Kind::SpeechStart);
  EXPECT_EQ(kinds.back(), VadOutput::Kind::SpeechEnd);
  EXPECT_EQ(detector.state(), VadState::Silence);
  // Most of the sentence is sent, none of the leading second of silence beyond the ring.
  EXPECT_GE(sent * 512, speech.size() / 2);
  EXPECT_LE(sent * 512, speech.size() + 6 * 512 + 13 * 512);
}

TEST_F(SileroVadTest, TheProductionLoaderFeedsTheSelection) {
  test::LogCapture logs;
  auto s = select_vad(false, [&]() -> std::expected<LoadedVadModel, std::string> {
    auto v = SileroVad::load(sources(QV_VAD_MODEL));
    if (!v) return std::unexpected(v.error());
    std::string path = v->model_path().string();
    return LoadedVadModel{std::make_unique<SileroVad>(std::move(*v)), path};
  });
  ASSERT_NE(s.model, nullptr);
  EXPECT_EQ(s.frame_samples, 512u);
  EXPECT_TRUE(logs.has(log::Level::Info, fmt::format("Normal mode VAD: using Silero ONNX ({})", QV_VAD_MODEL)));
}

}  // namespace
}  // namespace qv::audio
