#include "support/fake_rest_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace qv::test {

FakeRestPeer::FakeRestPeer(int status) : status_(status) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listen_fd_, 8);
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FakeRestPeer::~FakeRestPeer() {
  ::shutdown(listen_fd_, SHUT_RDWR);
  ::close(listen_fd_);
  thread_.join();
}

void FakeRestPeer::serve() {
  for (;;) {
    pollfd pfd{listen_fd_, POLLIN, 0};
    if (::poll(&pfd, 1, 100) < 0) return;
    if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    if (!(pfd.revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string data;
    char buf[4096];
    std::size_t head_end = std::string::npos;
    std::size_t content_length = 0;
    RecordedRequest req;
    for (;;) {
      pollfd cp{fd, POLLIN, 0};
      if (::poll(&cp, 1, 5000) <= 0) break;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
        std::size_t line_end = data.find("\r\n");
        const std::string first = data.substr(0, line_end);
        req.method = first.substr(0, first.find(' '));
        req.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
        std::size_t pos = line_end + 2;
        while (pos < head_end) {
          std::size_t e = data.find("\r\n", pos);
          const std::string line = data.substr(pos, e - pos);
          auto colon = line.find(':');
          if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            req.headers[name] = value;
          }
          pos = e + 2;
        }
        if (auto it = req.headers.find("content-length"); it != req.headers.end())
          content_length = std::stoul(it->second);
      }
      if (head_end != std::string::npos && data.size() >= head_end + 4 + content_length) break;
    }
    if (head_end != std::string::npos) {
      req.body = data.substr(head_end + 4, content_length);
      const std::string reply = "HTTP/1.1 " + std::to_string(status_) +
                                " Status\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                                "Connection: close\r\n\r\n{}";
      (void)!::write(fd, reply.data(), reply.size());
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(req));
      }
      cv_.notify_all();
    }
    ::close(fd);
  }
}

std::vector<RecordedRequest> FakeRestPeer::wait_for(std::size_t n, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
  return requests_;
}

std::vector<RecordedRequest> FakeRestPeer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace qv::test
