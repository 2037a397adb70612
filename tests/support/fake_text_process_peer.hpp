// A text-processing service on 127.0.0.1 for tests: answers each of the two
// endpoints from a script (404 with a JSON error when unscripted) and keeps
// what it received. Answers can be held back until release(), bounded.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <chrono>
#include <thread>

namespace qv::test {

inline constexpr const char* kV1 = "/api/v1/text-process";
inline constexpr const char* kLegacy = "/api/text-process";

struct Scripted {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

class FakeTextProcessPeer {
 public:
  FakeTextProcessPeer() {
    for (const char* path : {kV1, kLegacy}) {
      server_.Post(path, [this, path](const httplib::Request& req, httplib::Response& res) {
        Scripted s;
        {
          std::lock_guard lock(mutex_);
          hits_[path]++;
          last_request_ = req;
          hit_.notify_all();
          s = script_.count(path) ? script_[path] : Scripted{404, "application/json", R"({"error":"no"})"};
        }
        if (hold_) {
          std::unique_lock lock(mutex_);
          released_.wait_for(lock, hold_limit_, [this] { return !hold_; });
        }
        res.status = s.status;
        res.set_content(s.body, s.content_type);
      });
    }
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~FakeTextProcessPeer() {
    release();
    server_.stop();
    thread_.join();
  }

  FakeTextProcessPeer(const FakeTextProcessPeer&) = delete;
  FakeTextProcessPeer& operator=(const FakeTextProcessPeer&) = delete;

  void script(const char* path, Scripted s) {
    std::lock_guard lock(mutex_);
    script_[path] = std::move(s);
  }
  int hits(const char* path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }
  // Waits (bounded) until `path` has received `n` requests: a client that gave
  // up early may have sent a request the server reads only later.
  bool wait_for_hits(const char* path, int n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return hit_.wait_for(lock, limit, [&] { return hits_[path] >= n; });
  }
  httplib::Request last_request() {
    std::lock_guard lock(mutex_);
    return last_request_;
  }
  // Answers wait (bounded by `limit`) until release().
  void hold(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::lock_guard lock(mutex_);
    hold_limit_ = limit;
    hold_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      hold_ = false;
    }
    released_.notify_all();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable released_;
  std::condition_variable hit_;
  std::atomic<bool> hold_{false};
  std::chrono::milliseconds hold_limit_{std::chrono::seconds(5)};
  std::map<std::string, Scripted> script_;
  std::map<std::string, int> hits_;
  httplib::Request last_request_;
};

}  // namespace qv::test
