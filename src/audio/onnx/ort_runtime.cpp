#include "audio/onnx/ort_runtime.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

#include "build_paths.hpp"
#include "core/log/log.hpp"

namespace qv::audio::ort {
namespace {
constexpr std::string_view kTarget = "murmelin_lib::audio::silero_vad";
constexpr const char* kLibraryName = "libonnxruntime.so.1";

template <class F>
void take(F& field, const void* const* table, std::size_t index) {
  field = reinterpret_cast<F>(const_cast<void*>(table[index]));
}
}  // namespace

Api Api::from_table(const void* raw) {
  const auto* t = static_cast<const void* const*>(raw);
  Api a{};
  take(a.GetErrorMessage, t, 2);
  take(a.CreateEnv, t, 3);
  take(a.CreateSession, t, 7);
  take(a.Run, t, 9);
  take(a.CreateSessionOptions, t, 10);
  take(a.SetIntraOpNumThreads, t, 24);
  take(a.SetInterOpNumThreads, t, 25);
  take(a.SessionGetInputCount, t, 30);
  take(a.SessionGetOutputCount, t, 31);
  take(a.SessionGetInputTypeInfo, t, 33);
  take(a.SessionGetOutputTypeInfo, t, 34);
  take(a.SessionGetInputName, t, 36);
  take(a.SessionGetOutputName, t, 37);
  take(a.CreateTensorWithDataAsOrtValue, t, 49);
  take(a.GetTensorMutableData, t, 51);
  take(a.CastTypeInfoToTensorInfo, t, 55);
  take(a.GetTensorElementType, t, 60);
  take(a.GetDimensionsCount, t, 61);
  take(a.GetDimensions, t, 62);
  take(a.GetTensorShapeElementCount, t, 64);
  take(a.GetTensorTypeAndShape, t, 65);
  take(a.CreateCpuMemoryInfo, t, 69);
  take(a.AllocatorFree, t, 76);
  take(a.GetAllocatorWithDefaultOptions, t, 78);
  take(a.ReleaseEnv, t, 92);
  take(a.ReleaseStatus, t, 93);
  take(a.ReleaseMemoryInfo, t, 94);
  take(a.ReleaseSession, t, 95);
  take(a.ReleaseValue, t, 96);
  take(a.ReleaseTypeInfo, t, 98);
  take(a.ReleaseTensorTypeAndShapeInfo, t, 99);
  take(a.ReleaseSessionOptions, t, 100);
  return a;
}

std::expected<void, std::string> Runtime::check(OrtStatus* status) const {
  if (!status) return {};
  const char* msg = api_.GetErrorMessage(status);
  std::string text = msg ? msg : "unknown ONNX Runtime error";
  api_.ReleaseStatus(status);
  return std::unexpected(std::move(text));
}

std::expected<std::shared_ptr<Runtime>, std::string> Runtime::load(const std::vector<std::string>& candidates) {
  std::string failures;
  for (const auto& candidate : candidates) {
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* e = dlerror();
      failures += fmt::format("{}{}", failures.empty() ? "" : "; ", e ? e : candidate);
      continue;
    }
    auto get_base = reinterpret_cast<GetApiBaseFn>(dlsym(handle, "OrtGetApiBase"));
    const OrtApiBase* base = get_base ? get_base() : nullptr;
    if (!base) {
      failures += fmt::format("{}{}: no OrtGetApiBase", failures.empty() ? "" : "; ", candidate);
      dlclose(handle);  // not an ONNX Runtime
      continue;
    }
    const char* version = base->GetVersionString ? base->GetVersionString() : nullptr;
    const std::string version_text = version ? version : "unknown";
    const void* table = base->GetApi(kApiVersion);
    if (!table) {
      return std::unexpected(fmt::format("ONNX Runtime {} at {} does not serve API version {}", version_text,
                                         candidate, kApiVersion));
    }
    Api api = Api::from_table(table);
    OrtEnv* env = nullptr;
    if (OrtStatus* s = api.CreateEnv(kLogError, "quillvox", &env)) {
      std::string text = api.GetErrorMessage(s);
      api.ReleaseStatus(s);
      return std::unexpected(text);
    }
    QV_DEBUG(kTarget, "ONNX Runtime {} loaded from {} (API {})", version_text, candidate, kApiVersion);
    return std::shared_ptr<Runtime>(new Runtime(api, env, version_text, candidate));
  }
  return std::unexpected(fmt::format("ONNX Runtime library not loadable: {}", failures.empty() ? "no candidates" : failures));
}

Runtime::~Runtime() {
  if (env_) api_.ReleaseEnv(env_);
}

std::vector<std::string> default_library_candidates(const std::optional<std::filesystem::path>& exe_dir) {
  std::vector<std::string> out;
  if (exe_dir) out.push_back((*exe_dir / "lib" / kLibraryName).string());
#ifdef QV_ORT_LIBRARY
  out.emplace_back(QV_ORT_LIBRARY);
#endif
  out.emplace_back(kLibraryName);
  return out;
}

}  // namespace qv::audio::ort
