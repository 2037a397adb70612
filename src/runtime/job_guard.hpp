// Work handed to a thread pool must never let an exception reach the pool's
// thread: there it ends the whole program. Every pool runner runs its job
// through `run_guarded`, which logs what escaped and tells the runner, so it
// can answer its waiter with an error instead.
//
// Threading: any thread. Failure: never throws.
#pragma once

#include <string_view>

namespace qv::runtime {

// Logs the exception being handled at ERROR as "{context} failed: {what}".
// Call only from inside a catch block.
void log_escaped_exception(std::string_view context) noexcept;

// Runs `job`; false (after logging) when it threw.
template <class F>
bool run_guarded(std::string_view context, F&& job) noexcept {
  try {
    job();
    return true;
  } catch (...) {
    log_escaped_exception(context);
    return false;
  }
}

}  // namespace qv::runtime
