// A fake peer written for node (web/e2e/*.mjs) run as a child process: it
// prints its address on its first line ({"url":...} or "listening on <port>")
// and ends when its standard input closes, so it never outlives the test.
// Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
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
  // A request to the peer (its test controls); the body of a 2xx answer.
  std::optional<std::string> get(const std::string& path) const;
  std::optional<std::string> post(const std::string& path, const std::string& json) const;

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string url_;
  std::string error_;
};

}  // namespace qv::gui
