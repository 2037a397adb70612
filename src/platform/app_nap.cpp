#include "platform/app_nap.hpp"

#include <exception>
#include <utility>

#include "core/log/log.hpp"

namespace qv::platform {
namespace {
constexpr const char* kTarget = "murmelin_lib::platform::app_nap";
}

std::optional<PowerAssertions::Token> AppNap::begin_activity(std::uint64_t options, std::string_view reason) {
  if (reason.find('\0') != std::string_view::npos) return std::nullopt;
  try {
    return platform_.begin(options, reason);
  } catch (const std::exception& e) {
    QV_DEBUG(kTarget, "activity begin raised: {}", e.what());
    return std::nullopt;
  }
}

void AppNap::end_activity(PowerAssertions::Token token) {
  try {
    platform_.end(token);
  } catch (const std::exception& e) {
    QV_DEBUG(kTarget, "activity end raised: {}", e.what());
  }
}

void AppNap::disable_app_nap() {
  std::lock_guard lock(recording_.mutex);
  if (recording_.token) {
    QV_DEBUG(kTarget, "App Nap already disabled, skipping");
    return;
  }
  recording_.token = begin_activity(kRecordingActivityOptions, kRecordingActivityReason);
  if (recording_.token) {
    QV_INFO(kTarget, "App Nap DISABLED — process will not be throttled while recording");
  } else {
    QV_WARN(kTarget, "Failed to create recording App Nap activity assertion");
  }
}

void AppNap::enable_app_nap() {
  std::lock_guard lock(recording_.mutex);
  auto token = std::exchange(recording_.token, std::nullopt);
  if (!token) return;
  end_activity(*token);
  QV_INFO(kTarget, "App Nap RE-ENABLED — normal power management resumed");
}

void AppNap::set_input_trigger_activity(bool enabled) {
  std::lock_guard lock(trigger_.mutex);
  if (enabled) {
    if (trigger_.token) return;
    trigger_.token = begin_activity(kTriggerActivityOptions, kTriggerActivityReason);
    if (trigger_.token) {
      QV_INFO(kTarget,
              "Input trigger background activity ENABLED — mouse/touchpad triggers stay responsive while idle");
    } else {
      QV_WARN(kTarget, "Failed to create input trigger background activity assertion");
    }
    return;
  }
  auto token = std::exchange(trigger_.token, std::nullopt);
  if (!token) return;
  end_activity(*token);
  QV_INFO(kTarget,
          "Input trigger background activity DISABLED — mouse/touchpad triggers no longer hold a background assertion");
}

bool AppNap::recording_activity_held() const {
  std::lock_guard lock(recording_.mutex);
  return recording_.token.has_value();
}

bool AppNap::trigger_activity_held() const {
  std::lock_guard lock(trigger_.mutex);
  return trigger_.token.has_value();
}

}  // namespace qv::platform
