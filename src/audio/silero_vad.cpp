#include "audio/silero_vad.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "audio/onnx/ort_runtime.hpp"
#include "audio/silero_io.hpp"
#include "audio/silero_model_path.hpp"
#include "core/env/paths.hpp"
#include "core/log/log.hpp"

namespace qv::audio {
namespace fs = std::filesystem;
using namespace ort;

namespace {
constexpr std::string_view kTarget = "murmelin_lib::audio::silero_vad";

// Releases one runtime-owned object when leaving the scope.
template <class T>
struct Owned {
  void (*release)(T*);
  T* ptr = nullptr;
  Owned(void (*r)(T*)) : release(r) {}  // NOLINT(google-explicit-constructor)
  ~Owned() {
    if (ptr) release(ptr);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  T* take() { return std::exchange(ptr, nullptr); }
};

using Error = std::unexpected<std::string>;

std::expected<TensorSpec, std::string> tensor_spec(const Runtime& rt, OrtTypeInfo* info, std::string name) {
  const Api& api = rt.api();
  const OrtTensorTypeAndShapeInfo* tensor = nullptr;
  if (auto r = rt.check(api.CastTypeInfoToTensorInfo(info, &tensor)); !r) return Error(r.error());
  TensorSpec spec{std::move(name), 0, {}};
  if (!tensor) return spec;  // not a tensor: type 0 fails the check
  std::size_t rank = 0;
  if (auto r = rt.check(api.GetTensorElementType(tensor, &spec.element_type)); !r) return Error(r.error());
  if (auto r = rt.check(api.GetDimensionsCount(tensor, &rank)); !r) return Error(r.error());
  spec.dims.resize(rank);
  if (auto r = rt.check(api.GetDimensions(tensor, spec.dims.data(), rank)); !r) return Error(r.error());
  return spec;
}

// Names, element types and declared shapes of a session's inputs or outputs.
std::expected<std::vector<TensorSpec>, std::string> session_io(const Runtime& rt, OrtSession* session, bool inputs) {
  const Api& api = rt.api();
  OrtAllocator* alloc = nullptr;
  if (auto r = rt.check(api.GetAllocatorWithDefaultOptions(&alloc)); !r) return Error(r.error());
  std::size_t count = 0;
  auto counted = inputs ? api.SessionGetInputCount(session, &count) : api.SessionGetOutputCount(session, &count);
  if (auto r = rt.check(counted); !r) return Error(r.error());
  std::vector<TensorSpec> specs;
  for (std::size_t i = 0; i < count; ++i) {
    char* raw = nullptr;
    auto named = inputs ? api.SessionGetInputName(session, i, alloc, &raw) : api.SessionGetOutputName(session, i, alloc, &raw);
    if (auto r = rt.check(named); !r) return Error(r.error());
    std::string name = raw ? raw : "";
    if (raw) (void)rt.check(api.AllocatorFree(alloc, raw));
    Owned<OrtTypeInfo> info(api.ReleaseTypeInfo);
    auto typed = inputs ? api.SessionGetInputTypeInfo(session, i, &info.ptr) : api.SessionGetOutputTypeInfo(session, i, &info.ptr);
    if (auto r = rt.check(typed); !r) return Error(r.error());
    auto spec = tensor_spec(rt, info.ptr, std::move(name));
    if (!spec) return Error(spec.error());
    specs.push_back(std::move(*spec));
  }
  return specs;
}

}  // namespace

struct SileroVad::Impl {
  std::shared_ptr<Runtime> rt;
  fs::path path;
  OrtSession* session = nullptr;
  OrtMemoryInfo* memory = nullptr;
  // Buffers wrapped by the state and rate tensors; Impl never moves.
  std::array<float, kStateSize> state{};
  std::int64_t sample_rate = kSampleRate;
  OrtValue* state_value = nullptr;
  OrtValue* rate_value = nullptr;

  ~Impl() {
    if (!rt) return;
    const Api& api = rt->api();
    if (state_value) api.ReleaseValue(state_value);
    if (rate_value) api.ReleaseValue(rate_value);
    if (memory) api.ReleaseMemoryInfo(memory);
    if (session) api.ReleaseSession(session);
  }

  std::expected<float, std::string> run(std::span<const float> frame) {
    const Api& api = rt->api();
    if (frame.size() != kFrameSamples) {
      return Error(fmt::format("Silero frame must have {} samples, got {}", kFrameSamples, frame.size()));
    }
    static constexpr std::int64_t kInputShape[] = {1, static_cast<std::int64_t>(kFrameSamples)};
    Owned<OrtValue> input(api.ReleaseValue);
    // The runtime only reads inputs; the tensor wraps the caller's samples.
    if (auto r = rt->check(api.CreateTensorWithDataAsOrtValue(memory, const_cast<float*>(frame.data()),
                                                              frame.size_bytes(), kInputShape, 2, kFloat, &input.ptr));
        !r) {
      return Error(r.error());
    }
    static constexpr const char* kInputNames[] = {"input", "state", "sr"};
    static constexpr const char* kOutputNames[] = {"output", "stateN"};
    const OrtValue* inputs[] = {input.ptr, state_value, rate_value};
    OrtValue* outputs[2] = {nullptr, nullptr};
    auto ran = rt->check(api.Run(session, nullptr, kInputNames, inputs, 3, kOutputNames, 2, outputs));
    Owned<OrtValue> prob_value(api.ReleaseValue), next_state(api.ReleaseValue);
    prob_value.ptr = outputs[0];
    next_state.ptr = outputs[1];
    if (!ran) return Error(ran.error());

    auto read = [&](OrtValue* value, std::vector<std::int64_t>& dims,
                    std::size_t& count) -> std::expected<const float*, std::string> {
      Owned<OrtTensorTypeAndShapeInfo> info(api.ReleaseTensorTypeAndShapeInfo);
      if (auto r = rt->check(api.GetTensorTypeAndShape(value, &info.ptr)); !r) return Error(r.error());
      std::size_t rank = 0;
      if (auto r = rt->check(api.GetDimensionsCount(info.ptr, &rank)); !r) return Error(r.error());
      dims.resize(rank);
      if (auto r = rt->check(api.GetDimensions(info.ptr, dims.data(), rank)); !r) return Error(r.error());
      if (auto r = rt->check(api.GetTensorShapeElementCount(info.ptr, &count)); !r) return Error(r.error());
      void* data = nullptr;
      if (auto r = rt->check(api.GetTensorMutableData(value, &data)); !r) return Error(r.error());
      return static_cast<const float*>(data);
    };

    std::vector<std::int64_t> dims;
    std::size_t count = 0;
    auto prob = read(prob_value.ptr, dims, count);
    if (!prob) return Error(prob.error());
    const float p = count > 0 && *prob ? (*prob)[0] : 0.0f;

    auto st = read(next_state.ptr, dims, count);
    if (!st) return Error(st.error());
    if (count != kStateSize || dims != std::vector<std::int64_t>{2, 1, 128} || !*st) {
      return Error(fmt::format("Silero state shape error: expected [2, 1, 128], got [{}]", fmt::join(dims, ", ")));
    }
    std::copy_n(*st, kStateSize, state.begin());
    return p;
  }
};

SileroSources SileroSources::from_process(const env::EnvSource& env) {
  SileroSources s;
  s.env = &env;
  std::error_code ec;
  if (auto cwd = fs::current_path(ec); !ec) s.cwd = cwd;
  s.exe_dir = executable_dir();
  s.runtime_candidates = default_library_candidates(s.exe_dir);
  s.fixed_models = silero_fixed_model_paths();
  return s;
}

std::expected<SileroVad, std::string> SileroVad::load() {
  env::ProcessEnv env;
  return load(SileroSources::from_process(env));
}

std::expected<SileroVad, std::string> SileroVad::load(const SileroSources& sources) {
  env::MapEnv no_env;
  std::vector<fs::path> candidates = sources.fixed_models;
  std::ranges::copy(silero_model_candidates(sources.cwd, sources.exe_dir), std::back_inserter(candidates));
  const auto path = locate_silero_model(sources.env ? *sources.env : no_env, candidates);
  if (!path) return Error(path.error());
  if (auto size = check_silero_model_file(*path); !size) return Error(size.error());

  auto runtime = Runtime::load(sources.runtime_candidates);
  if (!runtime) return Error(runtime.error());
  const Runtime& rt = **runtime;
  const Api& api = rt.api();

  auto impl = std::make_unique<Impl>();
  impl->rt = *runtime;
  impl->path = *path;
  {
    Owned<OrtSessionOptions> options(api.ReleaseSessionOptions);
    if (auto r = rt.check(api.CreateSessionOptions(&options.ptr)); !r) return Error(r.error());
    // One frame is far too small to share out: a pool only spins (measured
    // slower and several cores busy), so the model runs on the caller's thread.
    if (auto r = rt.check(api.SetIntraOpNumThreads(options.ptr, 1)); !r) return Error(r.error());
    if (auto r = rt.check(api.SetInterOpNumThreads(options.ptr, 1)); !r) return Error(r.error());
    if (auto r = rt.check(api.CreateSession(rt.env(), path->c_str(), options.ptr, &impl->session)); !r) {
      return Error(r.error());
    }
  }

  auto inputs = session_io(rt, impl->session, true);
  if (!inputs) return Error(inputs.error());
  auto outputs = session_io(rt, impl->session, false);
  if (!outputs) return Error(outputs.error());
  if (auto r = check_silero_io(*inputs, *outputs); !r) return Error(r.error());

  if (auto r = rt.check(api.CreateCpuMemoryInfo(0, 0, &impl->memory)); !r) return Error(r.error());
  static constexpr std::int64_t kStateShape[] = {2, 1, 128};
  static constexpr std::int64_t kRateShape[] = {1};
  if (auto r = rt.check(api.CreateTensorWithDataAsOrtValue(impl->memory, impl->state.data(), sizeof(impl->state),
                                                           kStateShape, 3, kFloat, &impl->state_value));
      !r) {
    return Error(r.error());
  }
  if (auto r = rt.check(api.CreateTensorWithDataAsOrtValue(impl->memory, &impl->sample_rate, sizeof(impl->sample_rate),
                                                           kRateShape, 1, kInt64, &impl->rate_value));
      !r) {
    return Error(r.error());
  }

  // A model that loads but cannot run (wrong operators, broken runtime) is
  // found here, before a recording relies on it.
  const std::array<float, kFrameSamples> zeros{};
  if (auto p = impl->run(zeros); !p) return Error(p.error());
  impl->state.fill(0.0f);

  QV_INFO(kTarget, "Silero VAD loaded from {} (frame={} samples @ {}Hz)", path->string(), kFrameSamples, kSampleRate);
  return SileroVad(std::move(impl));
}

SileroVad::SileroVad(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SileroVad::SileroVad(SileroVad&&) noexcept = default;
SileroVad& SileroVad::operator=(SileroVad&&) noexcept = default;
SileroVad::~SileroVad() = default;

std::expected<float, std::string> SileroVad::infer(std::span<const float> frame) { return impl_->run(frame); }

void SileroVad::reset() { impl_->state.fill(0.0f); }

const fs::path& SileroVad::model_path() const { return impl_->path; }

std::span<const float> SileroVad::state() const { return impl_->state; }

}  // namespace qv::audio
