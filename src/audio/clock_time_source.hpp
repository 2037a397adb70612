// The program's Clock as the capture code's time source.
#pragma once

#include "audio/time_source.hpp"
#include "runtime/clock.hpp"

namespace qv::audio {

class ClockTimeSource final : public TimeSource {
 public:
  explicit ClockTimeSource(runtime::Clock& clock) : clock_(clock) {}
  SteadyTime now() const override { return clock_.now_steady(); }
  void sleep_for(std::chrono::milliseconds d) override { clock_.sleep_for(d); }

 private:
  runtime::Clock& clock_;
};

}  // namespace qv::audio
