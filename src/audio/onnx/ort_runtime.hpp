// A loaded ONNX Runtime: the shared library, its function table and one
// environment. Shared by every session created from it.
//
// Thread-safety: the table and the environment may be used from any thread;
// sessions are used by one thread at a time (see SileroVad).
// The library is never unloaded: the runtime keeps thread-local state whose
// destructors would run after dlclose.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/onnx/ort_api.hpp"

namespace qv::audio::ort {

class Runtime {
 public:
  // Loads the first candidate that dlopen accepts and checks that it serves
  // API version 17 and can create an environment. The error names each
  // candidate's failure.
  static std::expected<std::shared_ptr<Runtime>, std::string> load(const std::vector<std::string>& candidates);

  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  const Api& api() const { return api_; }
  OrtEnv* env() const { return env_; }
  const std::string& version() const { return version_; }
  const std::string& library() const { return library_; }

  // The status's message, or nothing for success; releases the status.
  std::expected<void, std::string> check(OrtStatus* status) const;

 private:
  Runtime(Api api, OrtEnv* env, std::string version, std::string library)
      : api_(api), env_(env), version_(std::move(version)), library_(std::move(library)) {}

  Api api_;
  OrtEnv* env_;
  std::string version_;
  std::string library_;
};

// Where the program looks for the runtime: next to the executable (lib/), the
// folder the build was configured with, the folder an install puts it in,
// then the loader's default search.
std::vector<std::string> default_library_candidates(const std::optional<std::filesystem::path>& exe_dir);

}  // namespace qv::audio::ort
