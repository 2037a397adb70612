#include "audio/vad_selection.hpp"

#include "audio/silero_vad.hpp"
#include "core/log/log.hpp"

namespace qv::audio {
namespace {
constexpr std::string_view kTarget = "murmelin_lib::commands";
}

VadSelection select_vad(bool whisper_mode, const VadModelLoader& load_model) {
  if (whisper_mode) {
    QV_INFO(kTarget, "Using whisper-optimized VAD configuration");
    const auto config = VadConfig::whisper();
    return {config, nullptr, std::size_t{config.frame_ms} * 16};
  }
  auto loaded = load_model();
  if (loaded && loaded->model) {
    QV_INFO(kTarget, "Normal mode VAD: using Silero ONNX ({})", loaded->path);
    const std::size_t frame = loaded->model->frame_samples();
    return {VadConfig::silero(), std::move(loaded->model), frame};
  }
  const std::string why = loaded ? std::string("no model") : loaded.error();
  QV_WARN(kTarget, "Normal mode VAD: Silero unavailable ({}), falling back to energy VAD", why);
  const auto config = VadConfig::energy();
  return {config, nullptr, std::size_t{config.frame_ms} * 16};
}

VadModelLoader silero_model_loader() {
  return []() -> std::expected<LoadedVadModel, std::string> {
    auto vad = SileroVad::load();
    if (!vad) return std::unexpected(vad.error());
    std::string path = vad->model_path().string();
    return LoadedVadModel{std::make_unique<SileroVad>(std::move(*vad)), std::move(path)};
  };
}

}  // namespace qv::audio
