#include "desktop/touch_supervisor.hpp"

#include <algorithm>

#include "core/log/log.hpp"

namespace qv::desktop {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::desktop::trigger_monitor";

}  // namespace

std::uint64_t TouchSupervisor::tick(std::uint64_t now_ms, const std::function<int()>& reregister) {
  const std::uint64_t last = worker_.last_callback_ms.load();
  if (recovering_ && last > recovery_start_ms_) {
    QV_INFO(kTarget, "Wake recovery: callbacks restored after {}ms", now_ms - recovery_start_ms_);
    recovering_ = false;
    backoff_ms_ = kBackoffStartMs;
    return kSuperviseMs;
  }
  const std::uint64_t wake = worker_.wake_signal_ms.load();
  if (wake > wake_seen_ms_) {
    QV_INFO(kTarget, "Wake recovery: wake signal detected, starting re-registration");
    wake_seen_ms_ = wake;
    recovering_ = true;
    recovery_start_ms_ = now_ms;
    backoff_ms_ = kBackoffAfterWakeMs;
    reregister_now(now_ms, kBackoffStartMs, reregister);
    return recovering_ ? backoff_ms_ : kSuperviseMs;
  }
  if (!recovering_) {
    if (!liveness_by_frames_ || last == 0 || now_ms <= last + kLivenessTimeoutMs) return kSuperviseMs;
    QV_WARN(kTarget, "Callback liveness timeout ({}ms since last callback) — entering recovery", now_ms - last);
    recovering_ = true;
    recovery_start_ms_ = now_ms;
    backoff_ms_ = kBackoffStartMs;
    return backoff_ms_;
  }
  const std::uint64_t slept = backoff_ms_;
  backoff_ms_ = std::min(backoff_ms_ * 2, kBackoffMaxMs);
  reregister_now(now_ms, slept, reregister);
  return recovering_ ? backoff_ms_ : kSuperviseMs;
}

void TouchSupervisor::reset(bool liveness_by_frames) {
  liveness_by_frames_ = liveness_by_frames;
  recovering_ = false;
  backoff_ms_ = kBackoffStartMs;
  recovery_start_ms_ = 0;
  wake_seen_ms_ = worker_.wake_signal_ms.load();
}

void TouchSupervisor::reregister_now(std::uint64_t now_ms, std::uint64_t slept_ms,
                                     const std::function<int()>& reregister) {
  const int count = reregister();
  const std::uint64_t elapsed = now_ms - recovery_start_ms_;
  QV_INFO(kTarget, "Wake recovery: re-registered {} device(s) (attempt backoff={}ms, elapsed={}ms)", count, slept_ms,
          elapsed);
  if (elapsed <= kRecoveryGiveUpMs) return;
  QV_WARN(kTarget, "Wake recovery: gave up after 5 minutes — will retry on next liveness timeout");
  recovering_ = false;
  backoff_ms_ = kBackoffStartMs;
  worker_.last_callback_ms.store(now_ms);
}

}  // namespace qv::desktop
