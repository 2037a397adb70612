#include "audio/silero_model_path.hpp"

#include <system_error>

#include <fmt/format.h>

#include "build_paths.hpp"

namespace qv::audio {
namespace fs = std::filesystem;
namespace {
constexpr const char* kModelRelative = "assets/models/silero_vad.onnx";
// The native project's folder when the program runs from the parent of a checkout.
constexpr const char* kDevProjectFolder = "quillvox";

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}
}  // namespace

std::vector<fs::path> silero_fixed_model_paths() {
  std::vector<fs::path> out;
  out.emplace_back(QV_VAD_MODEL);
  out.emplace_back(QV_INSTALLED_VAD_MODEL);
  return out;
}

std::vector<fs::path> silero_model_candidates(const std::optional<fs::path>& cwd, const std::optional<fs::path>& exe_dir) {
  std::vector<fs::path> out;
  if (cwd) {
    out.push_back(*cwd / kDevProjectFolder / kModelRelative);
    out.push_back(*cwd / kModelRelative);
  }
  if (exe_dir) {
    out.push_back(*exe_dir / kModelRelative);
    out.push_back(*exe_dir / "../Resources" / kModelRelative);
    out.push_back(*exe_dir / "../../Resources" / kModelRelative);
    // Installed layout on Linux (<prefix>/bin + <prefix>/share/quillvox).
    out.push_back(*exe_dir / "../share/quillvox" / kModelRelative);
  }
  return out;
}

std::vector<fs::path> files_beside_model(std::string_view file, const std::optional<fs::path>& cwd,
                                        const std::optional<fs::path>& exe_dir) {
  std::vector<fs::path> out;
  for (const auto& p : silero_fixed_model_paths()) out.push_back(p.parent_path() / file);
  for (const auto& p : silero_model_candidates(cwd, exe_dir)) out.push_back(p.parent_path() / file);
  return out;
}

std::expected<fs::path, std::string> locate_silero_model(const env::EnvSource& env,
                                                         const std::vector<fs::path>& candidates) {
  if (auto configured = env.get(kSileroModelEnv); configured && !configured->empty() && is_file(*configured)) {
    return fs::path(*configured);
  }
  for (const auto& c : candidates) {
    if (is_file(c)) return c;
  }
  return std::unexpected(std::string("silero_vad.onnx not found"));
}

std::expected<std::uintmax_t, std::string> check_silero_model_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::unexpected(fmt::format("Silero model not found: {}", path.string()));
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::unexpected(fmt::format("Failed to stat Silero model {}: {}", path.string(), ec.message()));
  if (size < kSileroMinModelBytes) {
    return std::unexpected(fmt::format("Silero model file looks invalid (too small): {}", path.string()));
  }
  return size;
}

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace qv::audio
