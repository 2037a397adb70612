// A minimal HTTP/1.1 peer on 127.0.0.1 for tests: records every request and
// answers each with a fixed status and "{}". One connection at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class FakeRestPeer {
 public:
  explicit FakeRestPeer(int status = 200);
  ~FakeRestPeer();
  FakeRestPeer(const FakeRestPeer&) = delete;
  FakeRestPeer& operator=(const FakeRestPeer&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Waits until `n` requests have arrived or `limit` passes; answers them all.
  std::vector<RecordedRequest> wait_for(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5));
  std::vector<RecordedRequest> requests();

 private:
  void serve();

  int status_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace qv::test
