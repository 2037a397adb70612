#include "audio/silero_io.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace qv::audio {
namespace {

const TensorSpec* find(const std::vector<TensorSpec>& specs, const std::string& name) {
  auto it = std::find_if(specs.begin(), specs.end(), [&](const TensorSpec& s) { return s.name == name; });
  return it == specs.end() ? nullptr : &*it;
}

bool fits(const std::vector<std::int64_t>& declared, const std::vector<std::int64_t>& wanted) {
  if (declared.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (declared[i] >= 0 && declared[i] != wanted[i]) return false;
  }
  return true;
}

std::string list(const std::vector<TensorSpec>& specs) {
  std::vector<std::string> parts;
  for (const auto& s : specs) parts.push_back(describe(s));
  return fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace

std::string describe(const TensorSpec& spec) {
  const char* type = spec.element_type == 1 ? "float" : spec.element_type == 7 ? "int64" : "other";
  return fmt::format("{}:{}[{}]", spec.name, type, fmt::join(spec.dims, ","));
}

std::expected<void, std::string> check_silero_io(const std::vector<TensorSpec>& inputs,
                                                 const std::vector<TensorSpec>& outputs) {
  const auto* input = find(inputs, "input");
  const auto* state = find(inputs, "state");
  const auto* sr = find(inputs, "sr");
  const bool inputs_ok = inputs.size() == 3 && input && state && sr && input->element_type == 1 &&
                         fits(input->dims, {1, 512}) && state->element_type == 1 && fits(state->dims, {2, 1, 128}) &&
                         sr->element_type == 7 && (sr->dims.empty() || fits(sr->dims, {1}));
  if (!inputs_ok) {
    return std::unexpected(fmt::format(
        "Silero model has unexpected inputs: {} (expected input:float[1,512], state:float[2,1,128], sr:int64)",
        list(inputs)));
  }
  const auto* output = find(outputs, "output");
  const auto* state_n = find(outputs, "stateN");
  if (outputs.size() != 2 || !output || !state_n || output->element_type != 1 || state_n->element_type != 1) {
    return std::unexpected(
        fmt::format("Silero model has unexpected outputs: {} (expected output:float, stateN:float)", list(outputs)));
  }
  return {};
}

}  // namespace qv::audio
