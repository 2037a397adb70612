// The Silero voice-activity model (v5 layout) run through ONNX Runtime.
//
// One object per recording, used by one thread at a time; movable. Each
// inference runs on the calling thread with one intra-op thread. The recurrent
// state is carried between frames and cleared by reset().
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/vad_model.hpp"
#include "core/env/env_source.hpp"

namespace qv::audio {

// Where load() looks: SILERO_VAD_MODEL_PATH from `env`, the model folders
// below the working and executable folders, and the runtime library candidates.
struct SileroSources {
  const env::EnvSource* env = nullptr;
  std::optional<std::filesystem::path> cwd;
  std::optional<std::filesystem::path> exe_dir;
  std::vector<std::string> runtime_candidates;
  // Model files tried before the folder candidates (silero_fixed_model_paths).
  std::vector<std::filesystem::path> fixed_models;

  // The process environment, working folder, executable folder and the
  // build- and install-time model paths.
  static SileroSources from_process(const env::EnvSource& env);
};

class SileroVad final : public VadModel {
 public:
  static constexpr std::size_t kFrameSamples = 512;
  static constexpr std::int64_t kSampleRate = 16000;
  static constexpr std::size_t kStateSize = 2 * 1 * 128;

  // Finds, vets and opens the model; the error is the text to log.
  static std::expected<SileroVad, std::string> load(const SileroSources& sources);
  // As above with the process's environment and folders.
  static std::expected<SileroVad, std::string> load();

  SileroVad(SileroVad&&) noexcept;
  SileroVad& operator=(SileroVad&&) noexcept;
  ~SileroVad() override;

  std::expected<float, std::string> infer(std::span<const float> frame) override;
  void reset() override;
  std::size_t frame_samples() const override { return kFrameSamples; }

  const std::filesystem::path& model_path() const;
  std::span<const float> state() const;

 private:
  struct Impl;
  explicit SileroVad(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::audio
