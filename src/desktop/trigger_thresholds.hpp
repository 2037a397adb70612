// The numbers that turn raw pointer and touchpad input into trigger gestures,
// kept together so that calibrating them on real hardware touches one file.
// Touchpad units are normalised pad widths/heights (velocities per second).
#pragma once

#include <cstdint>

namespace qv::desktop {

// Mouse: wheel lines (negative is down) summed while the button is held that
// count as the cancel gesture.
inline constexpr double kScrollCancelLines = -3.0;

// Touchpad swipe-down: a frame counts as moving down below this mean vertical
// velocity; the fingers must have moved at least this far down from where the
// hold began (and for two such frames) to cancel.
inline constexpr float kSwipeDownVelocity = -0.5f;
inline constexpr float kSwipeDownDistance = -0.05f;
inline constexpr std::uint32_t kSwipeDownFrames = 2;
// Below this the movement is only traced (debug), as a hint for calibration.
inline constexpr float kSwipeTraceDistance = -0.02f;

// Touchpad hold: fingers slower than this mean speed on the third matching
// frame in a row are a still press.
inline constexpr float kStillSpeed = 2.5f;
inline constexpr std::uint64_t kHoldFramesBefore = 2;

// Poll task.
inline constexpr std::uint64_t kPollActiveMs = 20;
inline constexpr std::uint64_t kPollIdleMs = 120;
inline constexpr std::uint64_t kPollDisabledMs = 600;
// No frame for this long while pressed: the fingers are gone.
inline constexpr std::uint64_t kCallbackSilenceReleaseMs = 61;
inline constexpr std::uint64_t kSwipeCooldownMs = 500;

// Worker supervision.
inline constexpr std::uint64_t kSuperviseMs = 500;
inline constexpr std::uint64_t kBackoffStartMs = 2000;
inline constexpr std::uint64_t kBackoffAfterWakeMs = 4000;
inline constexpr std::uint64_t kBackoffMaxMs = 30000;
inline constexpr std::uint64_t kLivenessTimeoutMs = 30000;
inline constexpr std::uint64_t kRecoveryGiveUpMs = 300000;
inline constexpr std::uint64_t kWatchdogMs = 2000;

}  // namespace qv::desktop
