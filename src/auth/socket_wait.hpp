// Small POSIX socket pieces for the sign-in server: an owned descriptor and a
// wait for "readable, or the clock reached a deadline, or stop was asked".
//
// Threading: one thread waits; `wake` may be called from any thread.
// Lifetime: the Clock outlives the SocketWaiter. A wait cancels its timer
// before returning; a timer already firing holds the wake descriptor itself,
// so it never writes to a closed or reused descriptor.
// Failure: create answers the OS error text when the wake descriptor fails.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>

#include "runtime/clock.hpp"

namespace qv::auth {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  int get() const { return fd_; }
  int release() { int fd = fd_; fd_ = -1; return fd; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// "text (os error N)" for errno `err`.
std::string os_error_text(int err);

enum class WaitResult { Ready, TimedOut, Stopped, Failed };

class SocketWaiter {
 public:
  explicit SocketWaiter(runtime::Clock& clock);
  ~SocketWaiter();
  SocketWaiter(const SocketWaiter&) = delete;
  SocketWaiter& operator=(const SocketWaiter&) = delete;

  // The wake descriptor could not be made (its error text), else empty.
  const std::string& error() const { return error_; }

  // Blocks until `fd` is readable, the clock passes `deadline`, or stop.
  WaitResult wait_readable(int fd, runtime::SteadyTime deadline);
  // Asks the waiting thread to stop; later waits answer Stopped at once.
  void stop();
  bool stopped() const { return stopped_.load(); }

 private:
  static void wake(const UniqueFd& event);

  runtime::Clock& clock_;
  std::shared_ptr<UniqueFd> event_;
  std::string error_;
  std::atomic<bool> stopped_{false};
};

}  // namespace qv::auth
