#include "runtime/clock.hpp"

namespace qv::runtime {

std::uint64_t unix_millis(const Clock& clock) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now_system().time_since_epoch()).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace qv::runtime
