#include "updater/update_policy.hpp"

#include "core/text/ascii.hpp"

namespace qv::updater {
namespace {

constexpr std::string_view kFence = "---";
constexpr std::string_view kPolicyKey = "update_policy:";

std::optional<UpdatePolicy> policy_from_value(std::string_view v) {
  if (v == "silent") return UpdatePolicy::Silent;
  if (v == "soft") return UpdatePolicy::Soft;
  if (v == "forced" || v == "force") return UpdatePolicy::Forced;
  return std::nullopt;
}

UpdatePolicy policy_of_block(std::string_view block) {
  UpdatePolicy policy = UpdatePolicy::Soft;
  while (!block.empty()) {
    const auto nl = block.find('\n');
    const std::string_view line = text::trim_ascii(block.substr(0, nl));
    block = nl == std::string_view::npos ? std::string_view{} : block.substr(nl + 1);
    if (!line.starts_with(kPolicyKey)) continue;
    if (auto p = policy_from_value(text::trim_ascii(line.substr(kPolicyKey.size())))) policy = *p;
  }
  return policy;
}

}  // namespace

std::string_view policy_wire_name(UpdatePolicy policy) {
  switch (policy) {
    case UpdatePolicy::Silent: return "silent";
    case UpdatePolicy::Forced: return "forced";
    case UpdatePolicy::Soft: break;
  }
  return "soft";
}

std::string_view policy_log_name(UpdatePolicy policy) {
  switch (policy) {
    case UpdatePolicy::Silent: return "Silent";
    case UpdatePolicy::Forced: return "Forced";
    case UpdatePolicy::Soft: break;
  }
  return "Soft";
}

PolicyAndNotes parse_update_policy(const std::optional<std::string>& notes) {
  if (!notes) return {};
  const std::string_view trimmed = text::trim_ascii(*notes);
  if (!trimmed.starts_with(kFence)) return {UpdatePolicy::Soft, notes};
  const auto close = trimmed.find(kFence, kFence.size());
  if (close == std::string_view::npos) return {UpdatePolicy::Soft, notes};

  const std::string_view block = trimmed.substr(kFence.size(), close - kFence.size());
  const std::string_view rest = text::trim_ascii(trimmed.substr(close + kFence.size()));
  PolicyAndNotes out{policy_of_block(block), std::nullopt};
  if (!rest.empty()) out.notes = std::string(rest);
  return out;
}

}  // namespace qv::updater
