// What a model must declare to be driven as the Silero voice-activity model:
// inputs "input" float [1,512], "state" float [2,1,128], "sr" int64 (scalar or
// [1]); outputs "output" and "stateN". Dimensions the model leaves open (-1)
// match anything. Pure functions.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace qv::audio {

struct TensorSpec {
  std::string name;
  int element_type = 0;  // ONNX element type (1 float, 7 int64)
  std::vector<std::int64_t> dims;
  bool operator==(const TensorSpec&) const = default;
};

// "name:type[d0,d1]" for logs and errors.
std::string describe(const TensorSpec& spec);

std::expected<void, std::string> check_silero_io(const std::vector<TensorSpec>& inputs,
                                                 const std::vector<TensorSpec>& outputs);

}  // namespace qv::audio
