#include "runtime/time_source.hpp"

#include <thread>

namespace qv::runtime {
namespace {
class SystemTimeSource final : public TimeSource {
 public:
  SteadyTime now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};
}  // namespace

TimeSource& system_time_source() {
  static SystemTimeSource source;
  return source;
}

}  // namespace qv::runtime
