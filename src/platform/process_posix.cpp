#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

#include "core/log/log.hpp"
#include "platform/process.hpp"
#include "runtime/timed_wait.hpp"

extern char** environ;

namespace qv::platform {
namespace {

constexpr const char* kTarget = "murmelin_lib::injector::clipboard";

std::string errno_text(int err) { return std::system_category().message(err); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Writes without letting a closed reader raise SIGPIPE in this process: the
// signal is blocked for this thread and a pending one is consumed.
ssize_t write_no_sigpipe(int fd, const char* data, std::size_t len) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ssize_t n;
  do {
    n = ::write(fd, data, len);
  } while (n < 0 && errno == EINTR);
  const int saved = errno;
  if (n < 0 && saved == EPIPE) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = saved;
  return n;
}

// Reads what is available now; false at end of file or on error.
bool drain(int fd, std::string& out) {
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

ExitStatus status_from(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) s.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) s.signal = WTERMSIG(raw);
  return s;
}

std::vector<std::string> child_environment(const Command& command) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  for (const auto& [k, v] : command.env) vars[k] = v;
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

// Shared by wait_with_timeout and run_process: `between` runs before each
// status check and may fail the wait.
template <class Between>
ProcessResult<ExitStatus> poll_until_exit(ChildProcess& child, runtime::Duration limit, std::string_view label,
                                          runtime::Clock& clock, Between between) {
  const auto start = clock.now_steady();
  for (;;) {
    if (auto err = between()) {
      child.kill_and_reap();
      return std::unexpected(std::move(*err));
    }
    auto st = child.try_wait();
    if (!st) return std::unexpected(st.error());
    if (*st) return **st;
    if (clock.now_steady() - start < limit) {
      clock.sleep_for(kChildPollInterval);
      continue;
    }
    const auto ms = runtime::to_millis(limit);
    QV_WARN(kTarget, "{} timed out after {}ms, killing subprocess pid={}", label, ms, child.pid());
    child.kill_and_reap();
    return std::unexpected(ProcessError{ProcessError::Kind::TimedOut, fmt::format("{} timeout after {}ms", label, ms)});
  }
}

}  // namespace

std::string ExitStatus::code_text() const { return code ? fmt::format("Some({})", *code) : "None"; }

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      reaped_(std::exchange(o.reaped_, true)),
      stdin_fd_(std::exchange(o.stdin_fd_, -1)),
      stdout_fd_(std::exchange(o.stdout_fd_, -1)),
      stderr_fd_(std::exchange(o.stderr_fd_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    if (pid_ > 0 && !reaped_) kill_and_reap();
    close_pipes();
    pid_ = std::exchange(o.pid_, -1);
    reaped_ = std::exchange(o.reaped_, true);
    stdin_fd_ = std::exchange(o.stdin_fd_, -1);
    stdout_fd_ = std::exchange(o.stdout_fd_, -1);
    stderr_fd_ = std::exchange(o.stderr_fd_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) kill_and_reap();
  close_pipes();
}

void ChildProcess::close_pipes() {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
}

ProcessResult<ChildProcess> ChildProcess::spawn(const Command& command) {
  auto fail = [](int err) { return std::unexpected(ProcessError{ProcessError::Kind::Spawn, errno_text(err)}); };
  if (command.argv.empty()) return fail(EINVAL);

  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in_pipe, out_pipe, err_pipe}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  if ((command.stdin_data && ::pipe2(in_pipe, O_CLOEXEC) != 0) || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int err = errno;
    close_all();
    return fail(err);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (command.stdin_data) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

  // The child starts with default signal handling and an empty mask.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all_defaults;
  sigemptyset(&none);
  sigemptyset(&all_defaults);
  sigaddset(&all_defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all_defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const auto& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto env_strings = child_environment(command);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    close_all();
    return fail(rc);
  }

  ChildProcess child;
  child.pid_ = pid;
  close_fd(in_pipe[0]);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  child.stdin_fd_ = std::exchange(in_pipe[1], -1);
  child.stdout_fd_ = std::exchange(out_pipe[0], -1);
  child.stderr_fd_ = std::exchange(err_pipe[0], -1);
  for (int fd : {child.stdin_fd_, child.stdout_fd_, child.stderr_fd_}) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  return child;
}

ProcessResult<std::optional<ExitStatus>> ChildProcess::try_wait() {
  if (reaped_) return std::unexpected(ProcessError{ProcessError::Kind::Wait, errno_text(ECHILD)});
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(ProcessError{ProcessError::Kind::Wait, errno_text(errno)});
  if (r == 0) return std::optional<ExitStatus>();
  reaped_ = true;
  return std::optional<ExitStatus>(status_from(raw));
}

void ChildProcess::kill_and_reap() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

ProcessResult<ExitStatus> wait_with_timeout(ChildProcess& child, runtime::Duration limit, std::string_view label,
                                            runtime::Clock& clock) {
  return poll_until_exit(child, limit, label, clock, [] { return std::optional<ProcessError>(); });
}

ProcessResult<ProcessOutput> run_process(const Command& command, runtime::Duration limit, std::string_view label,
                                         runtime::Clock& clock) {
  auto child = ChildProcess::spawn(command);
  if (!child) return std::unexpected(child.error());
  ProcessOutput out;
  std::size_t written = 0;
  const std::string empty;
  const std::string& input = command.stdin_data ? *command.stdin_data : empty;
  if (input.empty()) close_fd(child->stdin_fd_);

  // Between status checks: feed standard input and collect what the child printed.
  auto service = [&]() -> std::optional<ProcessError> {
    if (child->stdin_fd_ >= 0) {
      const ssize_t n = write_no_sigpipe(child->stdin_fd_, input.data() + written, input.size() - written);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        return ProcessError{ProcessError::Kind::Write, errno_text(errno)};
      }
      if (n == 0 && input.size() > written) return ProcessError{ProcessError::Kind::Write, "failed to write whole buffer"};
      if (n > 0) written += static_cast<std::size_t>(n);
      if (written == input.size()) close_fd(child->stdin_fd_);
    }
    if (child->stdout_fd_ >= 0 && !drain(child->stdout_fd_, out.stdout_data)) close_fd(child->stdout_fd_);
    if (child->stderr_fd_ >= 0 && !drain(child->stderr_fd_, out.stderr_data)) close_fd(child->stderr_fd_);
    return std::nullopt;
  };

  auto status = poll_until_exit(*child, limit, label, clock, service);
  if (!status) return std::unexpected(status.error());
  // The child has ended; take what is left in the pipes without waiting for
  // end of file (a background process it started may still hold them open).
  if (child->stdout_fd_ >= 0) drain(child->stdout_fd_, out.stdout_data);
  if (child->stderr_fd_ >= 0) drain(child->stderr_fd_, out.stderr_data);
  out.status = *status;
  return out;
}

}  // namespace qv::platform
