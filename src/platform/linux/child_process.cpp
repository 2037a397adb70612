#include "platform/linux/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/log/log.hpp"

extern char** environ;

namespace qv::platform::linux_backend {
namespace {

constexpr const char* kTarget = "murmelin_lib::injector::clipboard";

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string errno_text(int e) { return fmt::format("{} (os error {})", std::strerror(e), e); }

// Writes everything; a closed pipe must not kill the process with SIGPIPE.
std::string write_all(int fd, std::string_view bytes) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  std::string error;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno_text(errno);
      break;
    }
    if (n == 0) {
      error = "failed to write whole buffer";
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  timespec zero{0, 0};
  while (sigtimedwait(&block, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return error;
}

}  // namespace

std::string exit_status_debug(const std::optional<int>& code) {
  return code ? fmt::format("Some({})", *code) : std::string("None");
}

ChildOutcome run_child(const ChildSpec& spec) {
  ChildOutcome out;
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  if ((spec.stdin_bytes && pipe2(in_pipe, O_CLOEXEC) != 0) || (spec.capture_stdout && pipe2(out_pipe, O_CLOEXEC) != 0)) {
    out.error = errno_text(errno);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]})
      if (fd >= 0) ::close(fd);
    return out;
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (spec.stdin_bytes) posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (spec.capture_stdout) posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> env_strings;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    bool overridden = false;
    for (const auto& [k, v] : spec.env_set)
      if (kv.starts_with(k + "=")) overridden = true;
    if (!overridden) env_strings.emplace_back(kv);
  }
  for (const auto& [k, v] : spec.env_set) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = spec.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (spec.stdin_bytes) ::close(in_pipe[0]);
  if (spec.capture_stdout) ::close(out_pipe[1]);
  if (rc != 0) {
    out.error = errno_text(rc);
    if (spec.stdin_bytes) ::close(in_pipe[1]);
    if (spec.capture_stdout) ::close(out_pipe[0]);
    return out;
  }

  const int64_t start = now_ms();
  if (spec.stdin_bytes) {
    out.error = write_all(in_pipe[1], *spec.stdin_bytes);
    ::close(in_pipe[1]);
  }

  // Read the output and poll for the exit every 10 ms until the limit.
  int status = 0;
  bool exited = false;
  bool out_open = spec.capture_stdout;
  for (;;) {
    if (out_open) {
      pollfd pfd{out_pipe[0], POLLIN, 0};
      if (::poll(&pfd, 1, 10) > 0) {
        char buf[4096];
        ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
        if (n > 0) out.output.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) out_open = false;
      }
    }
    if (!exited) {
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) exited = true;
      else if (r < 0 && errno != EINTR) {
        out.error = errno_text(errno);
        break;
      }
    }
    if (exited && !out_open) break;
    if (now_ms() - start >= spec.limit_ms) {
      if (!exited) {
        QV_WARN(kTarget, "{} timed out after {}ms, killing subprocess pid={}", spec.label, spec.limit_ms, pid);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        out.timed_out = true;
        out.error = fmt::format("{} timeout after {}ms", spec.label, spec.limit_ms);
      }
      break;
    }
    if (!out_open && !exited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (spec.capture_stdout) ::close(out_pipe[0]);
  if (exited || out.timed_out) {
    if (WIFEXITED(status) && !out.timed_out) out.exit_code = WEXITSTATUS(status);
  }
  return out;
}

}  // namespace qv::platform::linux_backend
