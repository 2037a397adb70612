// A fake peer written for node (web/e2e/*.mjs) run as a child process: it
// prints {"url":...,"port":...} on its first line and ends when its standard
// input closes, so it never outlives the test. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::gui {

class NodePeer {
 public:
  // Runs `node <script> <args...> --exit-with-stdin`, its output in `log`.
  NodePeer(const std::filesystem::path& script, const std::vector<std::string>& args, const std::filesystem::path& log,
           std::chrono::milliseconds limit = std::chrono::seconds(20));
  ~NodePeer();
  NodePeer(const NodePeer&) = delete;
  NodePeer& operator=(const NodePeer&) = delete;

  bool started() const { return !url_.empty(); }
  const std::string& url() const { return url_; }  // "http://127.0.0.1:<port>"
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string url_;
  std::string error_;
};

}  // namespace qv::gui
