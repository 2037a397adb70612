// The program's Clock as the capture code's time source.
#pragma once

#include "runtime/clock.hpp"
#include "runtime/time_source.hpp"

namespace qv::runtime {

class ClockTimeSource final : public TimeSource {
 public:
  explicit ClockTimeSource(Clock& clock) : clock_(clock) {}
  SteadyTime now() const override { return clock_.now_steady(); }
  void sleep_for(std::chrono::milliseconds d) override { clock_.sleep_for(d); }

 private:
  Clock& clock_;
};

}  // namespace qv::runtime
