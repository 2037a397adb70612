#include "platform/evdev_frames.hpp"

#include <algorithm>

namespace qv::platform {

EvdevFrameBuilder::EvdevFrameBuilder(AxisRange x, AxisRange y, int slots)
    : x_(x), y_(y), slots_(static_cast<std::size_t>(std::max(slots, 1))) {}

float EvdevFrameBuilder::norm_x(int x) const {
  const int span = x_.max - x_.min;
  return span > 0 ? std::clamp(static_cast<float>(x - x_.min) / static_cast<float>(span), 0.0f, 1.0f) : 0.0f;
}

// Device y grows downwards; the trigger logic expects it to point up.
float EvdevFrameBuilder::norm_y(int y) const {
  const int span = y_.max - y_.min;
  return span > 0 ? 1.0f - std::clamp(static_cast<float>(y - y_.min) / static_cast<float>(span), 0.0f, 1.0f) : 0.0f;
}

std::optional<std::vector<TouchContact>> EvdevFrameBuilder::feed(const input_event& ev) {
  if (ev.type == EV_SYN && ev.code == SYN_DROPPED) {
    dropped_ = true;
    return std::nullopt;
  }
  if (ev.type == EV_SYN && ev.code == SYN_REPORT) {
    if (dropped_) {
      dropped_ = false;
      return std::nullopt;
    }
    return complete(static_cast<double>(ev.input_event_sec) + static_cast<double>(ev.input_event_usec) / 1e6);
  }
  if (dropped_ || ev.type != EV_ABS) return std::nullopt;
  if (ev.code == ABS_MT_SLOT) {
    current_ = ev.value;
    return std::nullopt;
  }
  if (current_ < 0 || current_ >= static_cast<int>(slots_.size())) return std::nullopt;
  Slot& s = slots_[static_cast<std::size_t>(current_)];
  switch (ev.code) {
    case ABS_MT_TRACKING_ID:
      if (ev.value != s.tracking_id) s.have_prev = false;  // a new finger: no velocity yet
      s.tracking_id = ev.value;
      break;
    case ABS_MT_POSITION_X: s.x = ev.value; break;
    case ABS_MT_POSITION_Y: s.y = ev.value; break;
    default: break;
  }
  return std::nullopt;
}

std::vector<TouchContact> EvdevFrameBuilder::complete(double time_s) {
  const double dt = time_s - prev_time_s_;
  prev_time_s_ = time_s;
  std::vector<TouchContact> frame;
  for (Slot& s : slots_) {
    if (s.tracking_id < 0) {
      s.have_prev = false;
      continue;
    }
    const float nx = norm_x(s.x), ny = norm_y(s.y);
    if (s.have_prev && dt > 0) {
      s.vx = static_cast<float>((nx - s.prev_x) / dt);
      s.vy = static_cast<float>((ny - s.prev_y) / dt);
    } else {
      s.vx = s.vy = 0;
    }
    s.prev_x = nx;
    s.prev_y = ny;
    s.have_prev = true;
    frame.push_back(TouchContact{nx, ny, s.vx, s.vy});
  }
  return frame;
}

std::vector<TouchContact> EvdevFrameBuilder::still_frame() const {
  std::vector<TouchContact> frame;
  for (const Slot& s : slots_) {
    if (s.tracking_id >= 0) frame.push_back(TouchContact{norm_x(s.x), norm_y(s.y), 0, 0});
  }
  return frame;
}

bool EvdevFrameBuilder::touching() const {
  return std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.tracking_id >= 0; });
}

void EvdevFrameBuilder::set_slot(int slot, int tracking_id, int x, int y) {
  if (slot < 0 || slot >= static_cast<int>(slots_.size())) return;
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  if (tracking_id != s.tracking_id) s.have_prev = false;
  s.tracking_id = tracking_id;
  s.x = x;
  s.y = y;
}

}  // namespace qv::platform
