#include "auth/socket_wait.hpp"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fmt/format.h>

namespace qv::auth {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

SocketWaiter::SocketWaiter(runtime::Clock& clock)
    : clock_(clock), event_(std::make_shared<UniqueFd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))) {
  if (!*event_) error_ = os_error_text(errno);
}

SocketWaiter::~SocketWaiter() = default;

void SocketWaiter::wake(const UniqueFd& event) {
  const std::uint64_t one = 1;
  // A full counter already means "wake"; nothing more to do on failure.
  [[maybe_unused]] auto n = ::write(event.get(), &one, sizeof one);
}

void SocketWaiter::stop() {
  stopped_.store(true);
  wake(*event_);
}

WaitResult SocketWaiter::wait_readable(int fd, runtime::SteadyTime deadline) {
  while (true) {
    if (stopped_.load()) return WaitResult::Stopped;
    if (clock_.now_steady() >= deadline) return WaitResult::TimedOut;
    const runtime::TimerId timer = clock_.schedule_at(deadline, [event = event_] { wake(*event); });
    pollfd fds[2] = {{fd, POLLIN, 0}, {event_->get(), POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    const int err = errno;
    clock_.cancel(timer);
    if (n < 0 && err != EINTR) return WaitResult::Failed;
    std::uint64_t drained = 0;
    [[maybe_unused]] auto r = ::read(event_->get(), &drained, sizeof drained);
    if (stopped_.load()) return WaitResult::Stopped;
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return WaitResult::Ready;
  }
}

}  // namespace qv::auth
