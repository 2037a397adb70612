// A throw-away user (folders, environment, a stored sign-in) in which GUI tests start the
// program and observe it. Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/stored_sign_in.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace qv::gui {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return cond();
}

inline std::string run_capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

class Session {
 public:
  explicit Session(fs::path program) : program_(std::move(program)) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    env["HOME"] = dir_.path().string();
    env["XDG_CONFIG_HOME"] = (dir_ / "config").string();
    env["XDG_DATA_HOME"] = (dir_ / "data").string();
    test::store_sign_in(dir_ / "data");
    env["XDG_STATE_HOME"] = (dir_ / "state").string();
    env["XDG_RUNTIME_DIR"] = (dir_ / "run").string();
    env["QV_TEST_COMMAND_LOG"] = commands_path().string();
    env["QUILLVOX_WEBVIEW_CONSOLE"] = "1";
    for (auto& [k, v] : env) env_.push_back(k + "=" + v);
  }
  ~Session() {
    for (pid_t p : pids_) {
      kill(p, SIGTERM);
      wait_exit(p, 5s);
    }
  }
  // Leaves `name` out of the environment of the next launches.
  void unset_env(const std::string& name) {
    std::erase_if(env_, [&](const std::string& kv) { return kv.starts_with(name + "="); });
  }
  // The program the next launch starts (one placed in the home, say).
  void use_program(fs::path program) { program_ = std::move(program); }
  fs::path log_path(int n) const { return dir_ / ("out-" + std::to_string(n) + ".log"); }
  fs::path commands_path() const { return dir_ / "commands.jsonl"; }

  pid_t launch(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{program_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    auto log = log_path(static_cast<int>(pids_.size())).string();
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    pids_.push_back(pid);
    return pid;
  }

  // The exit code, or -1 when the process had to be killed after `limit`.
  int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    bool done = wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!done) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      std::erase(pids_, pid);
      return -1;
    }
    std::erase(pids_, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  bool alive(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

  std::string log(int n) const { return fs::exists(log_path(n)) ? test::read_file(log_path(n)) : ""; }
  // The built program's log: every file of its log folder, as all its
  // processes log there and a rotation may have moved lines into a numbered file.
  fs::path program_log_dir() const { return dir_ / "state" / "Quillvox"; }
  std::string program_log() const {
    std::string all;
    if (fs::exists(program_log_dir()))
      for (const auto& e : fs::directory_iterator(program_log_dir()))
        if (e.path().extension() == ".log") all += test::read_file(e.path());
    return all;
  }
  std::vector<nlohmann::json> commands() const {
    std::vector<nlohmann::json> out;
    if (!fs::exists(commands_path())) return out;
    std::istringstream in(test::read_file(commands_path()));
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  bool has_command(const std::string& window, const std::string& name, const nlohmann::json& args = nullptr) const {
    for (const auto& c : commands())
      if (c["window"] == window && c["command"] == name && (args.is_null() || c["args"] == args)) return true;
    return false;
  }

 const fs::path& home() const { return dir_.path(); }

 private:
  fs::path program_;
  test::TempDir dir_;
  std::vector<std::string> env_;
  std::vector<pid_t> pids_;
};

inline std::vector<unsigned long> visible_windows(pid_t pid) {
  std::vector<unsigned long> out;
  std::istringstream in(run_capture("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
  for (unsigned long id; in >> id;) out.push_back(id);
  return out;
}

}  // namespace qv::gui
