#include "node_peer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

extern char** environ;

namespace qv::gui {
namespace {

using namespace std::chrono_literals;

// The first line written to `fd`, or "" when none came within `limit`.
std::string first_line(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) continue;
    char c = 0;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return "";
}

// The peer's address from its first line: {"url":...} or "listening on <port>".
std::string address_in(const std::string& line) {
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_object() && j.contains("url") && j["url"].is_string()) return j["url"].get<std::string>();
  constexpr std::string_view kListening = "listening on ";
  if (line.starts_with(kListening) && line.size() > kListening.size() &&
      line.find_first_not_of("0123456789", kListening.size()) == std::string::npos)
    return "http://127.0.0.1:" + line.substr(kListening.size());
  return "";
}

}  // namespace

NodePeer::NodePeer(const std::filesystem::path& script, const std::vector<std::string>& args,
                   const std::filesystem::path& log, std::chrono::milliseconds limit) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  std::vector<std::string> all{"node", script.string()};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back("--exit-with-stdin");
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int rc = posix_spawnp(&pid_, "node", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  stdin_fd_ = in[1];
  if (rc != 0) {
    pid_ = -1;
    error_ = "node could not be started";
    close(out[0]);
    return;
  }
  // Kept open until the end: a closed pipe would end the peer at its next write.
  stdout_fd_ = out[0];
  const std::string line = first_line(stdout_fd_, limit);
  url_ = address_in(line);
  if (url_.empty()) error_ = script.filename().string() + " printed no address: \"" + line + "\"";
}

NodePeer::~NodePeer() {
  if (stdin_fd_ >= 0) close(stdin_fd_);  // the peer's cue to end
  if (pid_ > 0) {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

std::optional<std::string> NodePeer::get(const std::string& path) const {
  httplib::Client client(url_);
  client.set_connection_timeout(5s);
  client.set_read_timeout(10s);
  auto r = client.Get(path);
  if (!r || r->status / 100 != 2) return std::nullopt;
  return r->body;
}

std::optional<std::string> NodePeer::post(const std::string& path, const std::string& json) const {
  httplib::Client client(url_);
  client.set_connection_timeout(5s);
  client.set_read_timeout(10s);
  auto r = client.Post(path, json, "application/json");
  if (!r || r->status / 100 != 2) return std::nullopt;
  return r->body;
}

}  // namespace qv::gui
