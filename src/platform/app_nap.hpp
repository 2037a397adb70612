// The two activity slots of the application: the recording activity, held
// from the start of a recording until it ends, and the trigger activity, held
// while a mouse or touchpad trigger is enabled. Each slot has its own mutex,
// held across the platform call, so a begin and an end of one slot never
// interleave; no operation takes both.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/power_assertions.hpp"

namespace qv::platform {

inline constexpr std::uint64_t kRecordingActivityOptions = kActivityUserInitiated | kActivityLatencyCritical;
inline constexpr std::uint64_t kTriggerActivityOptions = kActivityUserInitiatedAllowingIdleSystemSleep;
inline constexpr std::string_view kRecordingActivityReason = "Quillvox: Recording and streaming audio to server";
inline constexpr std::string_view kTriggerActivityReason = "Quillvox: Monitoring mouse and touchpad voice triggers";

class AppNap {
 public:
  // `platform` must outlive this object.
  explicit AppNap(PowerAssertions& platform) : platform_(platform) {}

  // One activity, straight through to the platform. None on refusal, on a
  // reason containing NUL, or when the platform call throws.
  std::optional<PowerAssertions::Token> begin_activity(std::uint64_t options, std::string_view reason);
  void end_activity(PowerAssertions::Token token);

  // Begins the recording activity unless it is held.
  void disable_app_nap();
  // Ends the recording activity if it is held.
  void enable_app_nap();
  // Holds (true) or releases (false) the trigger activity.
  void set_input_trigger_activity(bool enabled);

  bool recording_activity_held() const;
  bool trigger_activity_held() const;

 private:
  struct Slot {
    mutable std::mutex mutex;
    std::optional<PowerAssertions::Token> token;  // held when set
  };

  PowerAssertions& platform_;
  Slot recording_;
  Slot trigger_;
};

}  // namespace qv::platform
