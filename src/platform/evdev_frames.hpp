// Contact frames from a Linux multitouch (protocol B) event stream: slots,
// tracking ids and positions collected until each SYN_REPORT, then reported
// as one frame of normalised contacts (x to the right, y pointing up, both
// 0..1) with per-finger velocities in pad sizes per second from the kernel's
// event times. Pure: no device access, so recorded streams can be replayed.
//
// Threading: one builder per device, used by one thread.
#pragma once

#include <linux/input.h>

#include <optional>
#include <vector>

#include "platform/input_monitor.hpp"

namespace qv::platform {

struct AxisRange {
  int min = 0;
  int max = 0;
};

class EvdevFrameBuilder {
 public:
  EvdevFrameBuilder(AxisRange x, AxisRange y, int slots);

  // Feeds one event; at a SYN_REPORT answers the frame it completes. Events
  // after a SYN_DROPPED are ignored until the next SYN_REPORT (the caller
  // resynchronises the device), and that incomplete frame is not reported.
  std::optional<std::vector<TouchContact>> feed(const input_event& ev);

  // The fingers down now, with velocities 0 (the frame repeated while they
  // rest and the device reports nothing).
  std::vector<TouchContact> still_frame() const;
  bool touching() const;

  // After a resynchronisation: one slot's state as the device reports it.
  void set_slot(int slot, int tracking_id, int x, int y);

 private:
  struct Slot {
    int tracking_id = -1;
    int x = 0, y = 0;
    bool have_prev = false;
    float prev_x = 0, prev_y = 0;
    float vx = 0, vy = 0;
  };

  float norm_x(int x) const;
  float norm_y(int y) const;
  std::vector<TouchContact> complete(double time_s);

  AxisRange x_, y_;
  std::vector<Slot> slots_;
  int current_ = 0;
  bool dropped_ = false;
  double prev_time_s_ = 0;
};

}  // namespace qv::platform
