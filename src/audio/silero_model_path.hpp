// Finding and vetting silero_vad.onnx before a runtime is involved.
// Pure apart from file-system reads; no state.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/env/env_source.hpp"

namespace qv::audio {

inline constexpr const char* kSileroModelEnv = "SILERO_VAD_MODEL_PATH";
inline constexpr std::uintmax_t kSileroMinModelBytes = 65536;

// The model where the build put it and where an install puts it, in that
// order. Absolute, so they hold whatever folder the program starts in (at
// login, from a desktop entry); searched before the folder candidates.
std::vector<std::filesystem::path> silero_fixed_model_paths();

// Candidate files beside the working folder and the executable, in search
// order; a folder that cannot be determined contributes none.
std::vector<std::filesystem::path> silero_model_candidates(const std::optional<std::filesystem::path>& cwd,
                                                           const std::optional<std::filesystem::path>& exe_dir);

// Where another model file named `file` may lie beside the voice-activity
// model, in the same order: beside each fixed path, then beside each folder
// candidate.
std::vector<std::filesystem::path> files_beside_model(std::string_view file,
                                                      const std::optional<std::filesystem::path>& cwd,
                                                      const std::optional<std::filesystem::path>& exe_dir);

// SILERO_VAD_MODEL_PATH when it names an existing file, else the first
// existing candidate, else "silero_vad.onnx not found".
std::expected<std::filesystem::path, std::string> locate_silero_model(
    const env::EnvSource& env, const std::vector<std::filesystem::path>& candidates);

// The chosen file must (still) exist, be readable by stat and be at least
// 64 KiB; a truncated download is refused before the runtime sees it.
std::expected<std::uintmax_t, std::string> check_silero_model_file(const std::filesystem::path& path);

// The folder of the running executable (/proc/self/exe), when readable.
std::optional<std::filesystem::path> executable_dir();

}  // namespace qv::audio
