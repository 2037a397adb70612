// The processing loop's choice of detector at the start of a recording:
// whisper mode uses the whisper configuration; normal mode tries the model and
// falls back to the energy configuration when it cannot be loaded.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "audio/vad.hpp"
#include "audio/vad_model.hpp"

namespace qv::audio {

struct LoadedVadModel {
  std::unique_ptr<VadModel> model;
  std::string path;  // for the log line
};
using VadModelLoader = std::function<std::expected<LoadedVadModel, std::string>()>;

struct VadSelection {
  VadConfig config;
  std::unique_ptr<VadModel> model;  // null: judge by energy
  std::size_t frame_samples;        // 512 with the model, else frame_ms x 16
};

// Logs the choice under the loop's target. `load_model` is called only in normal mode.
VadSelection select_vad(bool whisper_mode, const VadModelLoader& load_model);

// The production loader (SileroVad::load with the process's environment).
VadModelLoader silero_model_loader();

}  // namespace qv::audio
