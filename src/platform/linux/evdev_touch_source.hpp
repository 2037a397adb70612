// The touchpads' contact frames from their evdev device files, read through
// libevdev on the thread "touchpad-trigger-monitor". Devices are opened read
// only and never grabbed (EVIOCGRAB is not used), so the desktop keeps
// receiving every touch. A touchpad is an event device with multitouch slots
// (ABS_MT_SLOT, ABS_MT_POSITION_X/Y) that is a pointer or button pad and not
// a touch screen. Touchpads plugged in while it runs are opened through
// libudev's hot-plug notices; one that goes away is closed.
//
// Reading /dev/input/event* needs root or membership of the `input` group;
// without it start_frames fails with NoAccess.
//
// Threading: start_frames, reregister and stop_frames from one thread; the
// listener is called on "touchpad-trigger-monitor". Lifetime: the
// destructor stops and joins the thread.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "platform/input_monitor.hpp"

namespace qv::platform::linux_backend {

class EvdevTouchSource final : public TouchSource {
 public:
  // `input_dir` is where the event devices are (tests may point elsewhere).
  explicit EvdevTouchSource(std::string input_dir = "/dev/input");
  ~EvdevTouchSource() override;
  EvdevTouchSource(const EvdevTouchSource&) = delete;
  EvdevTouchSource& operator=(const EvdevTouchSource&) = delete;

  std::expected<int, TouchFailure> start_frames(TouchListener& listener) override;
  int reregister() override;
  void stop_frames() override;
  // Opens and closes the event devices of `input_dir`; the run is untouched.
  std::expected<int, TouchFailure> probe() const override;
  // Hot-plug notices report a touchpad that goes away.
  bool watches_presence() const override { return true; }

  struct Devices;  // libevdev and libudev state

 private:
  void run();

  std::string input_dir_;
  std::unique_ptr<Devices> devices_;
  TouchListener* listener_ = nullptr;
  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace qv::platform::linux_backend
