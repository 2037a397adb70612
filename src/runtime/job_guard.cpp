#include "runtime/job_guard.hpp"

#include <exception>

#include "core/log/log.hpp"

namespace qv::runtime {
namespace {
constexpr std::string_view kTarget = "murmelin_lib::runtime";
}

void log_escaped_exception(std::string_view context) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      QV_ERROR(kTarget, "{} failed: {}", context, e.what());
    } catch (...) {
      QV_ERROR(kTarget, "{} failed: unknown exception", context);
    }
  } catch (...) {
    // Logging itself failed; nothing more can be said.
  }
}

}  // namespace qv::runtime
