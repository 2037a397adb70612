#include "audio/vad_selection.hpp"

#include <gtest/gtest.h>

#include "audio/silero_io.hpp"
#include "audio/silero_model_path.hpp"
#include "audio/silero_vad.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace qv::audio {
namespace {
namespace fs = std::filesystem;

constexpr const char* kLoopTarget = "murmelin_lib::commands";

class FakeModel final : public VadModel {
 public:
  std::expected<float, std::string> infer(std::span<const float>) override { return 0.0f; }
  void reset() override {}
  std::size_t frame_samples() const override { return 512; }
};

bool logged(const test::LogCapture& logs, log::Level level, const std::string& message) {
  for (const auto& r : logs.records()) {
    if (r.level == level && r.target == kLoopTarget && r.message == message) return true;
  }
  return false;
}

TEST(VadSelection, WhisperModeNeverLoadsTheModel) {
  test::LogCapture logs;
  bool called = false;
  auto s = select_vad(true, [&]() -> std::expected<LoadedVadModel, std::string> {
    called = true;
    return std::unexpected(std::string("unused"));
  });
  EXPECT_FALSE(called);
  EXPECT_EQ(s.model, nullptr);
  EXPECT_EQ(s.config.hangover_frames, 25u);
  EXPECT_EQ(s.frame_samples, 320u);
  EXPECT_TRUE(logged(logs, log::Level::Info, "Using whisper-optimized VAD configuration"));
}

TEST(VadSelection, NormalModeUsesTheModelWhenItLoads) {
  test::LogCapture logs;
  auto s = select_vad(false, []() -> std::expected<LoadedVadModel, std::string> {
    return LoadedVadModel{std::make_unique<FakeModel>(), "/models/silero_vad.onnx"};
  });
  ASSERT_NE(s.model, nullptr);
  EXPECT_EQ(s.config.frame_ms, 32u);
  EXPECT_EQ(s.frame_samples, 512u);
  EXPECT_TRUE(logged(logs, log::Level::Info, "Normal mode VAD: using Silero ONNX (/models/silero_vad.onnx)"));
}

// Loads through the real loader with a controlled environment and folders.
std::expected<LoadedVadModel, std::string> load_with(const env::EnvSource& env, const fs::path& folder) {
  SileroSources sources{&env, folder, folder, {"/nonexistent/libonnxruntime.so.1"}, {}};
  auto vad = SileroVad::load(sources);
  if (!vad) return std::unexpected(vad.error());
  std::string path = vad->model_path().string();
  return LoadedVadModel{std::make_unique<SileroVad>(std::move(*vad)), std::move(path)};
}

TEST(VadSelection, UnusableModelFallsBackToTheEnergyDetector) {
  test::TempDir dir;
  const fs::path small = dir / "small.onnx";
  test::write_file(small, std::string(1000, 'x'));
  struct Case {
    const char* name;
    env::MapEnv env;
    std::string reason;
  };
  const Case cases[] = {
      {"too small", {{kSileroModelEnv, small.string()}},
       "Silero model file looks invalid (too small): " + small.string()},
      {"missing", {}, "silero_vad.onnx not found"},
      {"configured path missing", {{kSileroModelEnv, (dir / "gone.onnx").string()}}, "silero_vad.onnx not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture logs;
    auto s = select_vad(false, [&] { return load_with(c.env, dir.path()); });
    EXPECT_EQ(s.model, nullptr);
    EXPECT_EQ(s.config.hangover_frames, 20u);
    EXPECT_TRUE(s.config.use_zcr);
    EXPECT_EQ(s.frame_samples, 320u);
    EXPECT_TRUE(logged(logs, log::Level::Warn,
                       "Normal mode VAD: Silero unavailable (" + c.reason + "), falling back to energy VAD"));
  }
}

TEST(SileroModelPath, CandidatesInSearchOrder) {
  const auto c = silero_model_candidates(fs::path("/work"), fs::path("/opt/qv/bin"));
  const std::vector<fs::path> expected = {
      "/work/quillvox/assets/models/silero_vad.onnx",
      "/work/assets/models/silero_vad.onnx",
      "/opt/qv/bin/assets/models/silero_vad.onnx",
      "/opt/qv/bin/../Resources/assets/models/silero_vad.onnx",
      "/opt/qv/bin/../../Resources/assets/models/silero_vad.onnx",
      "/opt/qv/bin/../share/quillvox/assets/models/silero_vad.onnx",
  };
  EXPECT_EQ(c, expected);
  EXPECT_EQ(silero_model_candidates(std::nullopt, fs::path("/b")).size(), 4u);
  EXPECT_EQ(silero_model_candidates(fs::path("/a"), std::nullopt).size(), 2u);
  EXPECT_TRUE(silero_model_candidates(std::nullopt, std::nullopt).empty());
}

TEST(SileroModelPath, EnvironmentWinsWhenItNamesAFile) {
  test::TempDir dir;
  const fs::path env_model = dir / "env.onnx", first = dir / "a.onnx", second = dir / "b.onnx";
  test::write_file(env_model, "m");
  test::write_file(second, "m");
  const std::vector<fs::path> candidates = {first, second};
  struct Case {
    const char* name;
    env::MapEnv env;
    std::expected<fs::path, std::string> result;
  };
  const Case cases[] = {
      {"environment", {{kSileroModelEnv, env_model.string()}}, env_model},
      {"environment names nothing", {{kSileroModelEnv, (dir / "none").string()}}, second},
      {"environment names a folder", {{kSileroModelEnv, dir.path().string()}}, second},
      {"first existing candidate", {}, second},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(locate_silero_model(c.env, candidates), c.result);
  }
  EXPECT_EQ(locate_silero_model(env::MapEnv{}, {first}),
            (std::expected<fs::path, std::string>(std::unexpected(std::string("silero_vad.onnx not found")))));
}

TEST(SileroModelPath, FileMustBeAtLeast64KiB) {
  test::TempDir dir;
  test::write_file(dir / "small", std::string(65535, 'x'));
  test::write_file(dir / "enough", std::string(65536, 'x'));
  EXPECT_EQ(check_silero_model_file(dir / "enough"), 65536u);
  EXPECT_EQ(check_silero_model_file(dir / "small").error(),
            "Silero model file looks invalid (too small): " + (dir / "small").string());
  EXPECT_EQ(check_silero_model_file(dir / "none").error(), "Silero model not found: " + (dir / "none").string());
}

TEST(SileroIo, AcceptsOnlyTheExpectedTensors) {
  const std::vector<TensorSpec> v5_in = {{"input", 1, {-1, -1}}, {"state", 1, {2, -1, 128}}, {"sr", 7, {}}};
  const std::vector<TensorSpec> v5_out = {{"output", 1, {-1, 1}}, {"stateN", 1, {-1, -1, -1}}};
  struct Case {
    const char* name;
    std::vector<TensorSpec> in, out;
    bool ok;
  };
  const Case cases[] = {
      {"v5 model", v5_in, v5_out, true},
      {"fixed shapes, rate as [1]", {{"input", 1, {1, 512}}, {"state", 1, {2, 1, 128}}, {"sr", 7, {1}}}, v5_out, true},
      {"legacy h/c model",
       {{"input", 1, {-1, -1}}, {"sr", 7, {}}, {"h", 1, {2, -1, 64}}, {"c", 1, {2, -1, 64}}},
       {{"output", 1, {-1, 1}}, {"hn", 1, {2, -1, 64}}, {"cn", 1, {2, -1, 64}}},
       false},
      {"smaller state", {{"input", 1, {-1, -1}}, {"state", 1, {2, -1, 64}}, {"sr", 7, {}}}, v5_out, false},
      {"fixed input of another length", {{"input", 1, {1, 576}}, {"state", 1, {2, 1, 128}}, {"sr", 7, {}}}, v5_out,
       false},
      {"float rate", {{"input", 1, {-1, -1}}, {"state", 1, {2, -1, 128}}, {"sr", 1, {}}}, v5_out, false},
      {"renamed output", v5_in, {{"prob", 1, {-1, 1}}, {"stateN", 1, {-1, -1, -1}}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_silero_io(c.in, c.out).has_value(), c.ok);
  }
  EXPECT_EQ(check_silero_io({{"input", 1, {-1, -1}}}, v5_out).error(),
            "Silero model has unexpected inputs: input:float[-1,-1] (expected input:float[1,512], "
            "state:float[2,1,128], sr:int64)");
}

}  // namespace
}  // namespace qv::audio
