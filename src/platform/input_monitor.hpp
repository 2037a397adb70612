// Listen-only input monitors: the pointer's buttons and vertical scrolling,
// the user's key-downs, the touchpad's contact frames, and notices that the
// computer woke from sleep. Nothing here grabs, delays or changes the user's
// input; a monitor only watches. Which key went down is never reported.
//
// Backends report raw facts; the trigger and typing decisions live in
// src/desktop.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace qv::platform {

// Button numbers as the trigger settings count them.
inline constexpr int kMiddleButton = 2;
inline constexpr int kSideButton1 = 3;  // "back"
inline constexpr int kSideButton2 = 4;  // "forward"

// Receives the pointer and keyboard events of an InputMonitor.
//
// Threading: called on the monitor's own thread, one call at a time; a call
// must return quickly (no waiting, no desktop queries).
class InputListener {
 public:
  virtual ~InputListener() = default;
  // A pointer button other than the wheel went down or up (kMiddleButton,
  // kSideButton1, kSideButton2; other buttons carry their own number + 100).
  virtual void on_button(int button, bool down) = 0;
  // Vertical scrolling in wheel lines; negative is downwards.
  virtual void on_scroll(double lines) = 0;
  // A key went down on one of the user's own keyboards. Keys synthesised by
  // programs (this one's typing included) are not reported.
  virtual void on_key_down() = 0;
  // The monitor's connection ended (the display went away); no further events
  // come until it is started again. `reason` is for the log.
  virtual void on_lost(std::string_view reason) = 0;
};

// Pointer and keyboard monitor.
//
// Threading: start and stop from one controlling thread at a time.
// Lifetime: the listener outlives the monitor's run (until stop returns).
// Failure: start answers a text for the log ("XInput2 is not available on
// this display", "cannot open display") and reports nothing then.
class InputMonitor {
 public:
  virtual ~InputMonitor() = default;
  virtual std::expected<void, std::string> start(InputListener& listener) = 0;
  // Ends the run and waits for the monitor's thread; no listener call after.
  virtual void stop() = 0;
};

// One finger on the touchpad, normalised: x and y in 0..1 with y pointing up,
// velocities in pad widths and heights per second.
struct TouchContact {
  float x = 0, y = 0, vx = 0, vy = 0;
};

// Receives contact frames. Threading: called on the touch source's thread(s);
// must return quickly.
class TouchListener {
 public:
  virtual ~TouchListener() = default;
  // Every frame of every touchpad, an empty one when the last finger lifts.
  // While fingers rest without moving the frame is repeated (velocities 0)
  // at least every 20 ms, so silence means no finger is down.
  virtual void on_frame(std::span<const TouchContact> contacts) = 0;
  // The last touchpad went away (after an empty frame); no further frames
  // come until the source is started again. `reason` is for the log.
  virtual void on_lost(std::string_view reason) = 0;
};

enum class TouchError {
  NoTouchpad,  // no multitouch touchpad is present
  NoAccess,    // touchpads exist but their device files cannot be read
  Failed,      // anything else (detail in the text)
};

struct TouchFailure {
  TouchError kind = TouchError::Failed;
  std::string detail;
};

// The touchpads' contact frames.
//
// Threading: start_frames, reregister and stop_frames from one controlling thread at a time
// (they may block briefly while devices are opened).
// Lifetime: the listener outlives the run (until stop_frames returns).
class TouchSource {
 public:
  virtual ~TouchSource() = default;
  // Opens every touchpad and delivers their frames to `listener`. Answers the
  // number of touchpads opened (at least 1) or why none could be.
  virtual std::expected<int, TouchFailure> start_frames(TouchListener& listener) = 0;
  // Closes and opens the touchpads again (after a wake, or when frames
  // stopped); answers the number now open. 0: none was found and the run
  // has ended as after stop_frames (start_frames brings it back).
  virtual int reregister() = 0;
  // Ends the run and waits for the source's thread; no listener call after.
  virtual void stop_frames() = 0;
  // Whether a touchpad could be opened now, as start_frames would find it,
  // without starting a run or touching the current one: the number found,
  // or why none can be. Any thread; may block briefly while devices open.
  virtual std::expected<int, TouchFailure> probe() const = 0;
  // True when the source itself reports its touchpads going away (on_lost,
  // through hot-plug notices): a touchpad that sends no frames is then idle,
  // not stuck, and silence is no reason to re-open it.
  virtual bool watches_presence() const { return false; }
};

// Notices that the computer woke from sleep.
//
// Threading: `on_wake` may be called on any thread, must return quickly.
// Failure: without a source of wake notices nothing is reported (logged once).
class WakeNotices {
 public:
  virtual ~WakeNotices() = default;
  // Replaces the handler; an empty one stops the notices.
  virtual void subscribe(std::function<void()> on_wake) = 0;
};

// The monitors one process uses; each may be absent on a desktop without it.
struct InputPorts {
  InputMonitor* monitor = nullptr;
  TouchSource* touch = nullptr;
  WakeNotices* wake = nullptr;
};

}  // namespace qv::platform
