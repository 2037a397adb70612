// Child processes with a time limit. Programs are started from an argument
// vector (never through a shell), and every wait for one is bounded: on expiry
// the child is killed and reaped, and the wait fails with
// "{label} timeout after {ms}ms".
//
// Thread-safety: a ChildProcess belongs to one thread at a time; separate
// children may be used from separate threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/clock.hpp"

namespace qv::platform {

// The time limit of a child whose caller names none.
inline constexpr std::chrono::milliseconds kDefaultChildTimeLimit{2000};
// How often a waiting caller asks whether the child has ended.
inline constexpr std::chrono::milliseconds kChildPollInterval{10};

struct ProcessError {
  enum class Kind {
    Spawn,     // the program could not be started
    Write,     // writing its standard input failed
    Wait,      // asking for its status failed
    TimedOut,  // the time limit expired; the child was killed
  };
  Kind kind;
  std::string message;  // the text reported to callers
  bool operator==(const ProcessError&) const = default;
};

template <class T>
using ProcessResult = std::expected<T, ProcessError>;

struct ExitStatus {
  std::optional<int> code;    // none when ended by a signal
  std::optional<int> signal;  // the signal that ended it
  bool success() const { return code == 0; }
  // The code as "Some(1)", or "None" for a signal (error texts use this form).
  std::string code_text() const;
  bool operator==(const ExitStatus&) const = default;
};

struct Command {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH
  // Variables set (or replaced) for the child on top of this process's environment.
  std::vector<std::pair<std::string, std::string>> env;
  // Written to the child's standard input, which is then closed. None: the
  // child reads /dev/null.
  std::optional<std::string> stdin_data;
};

struct ProcessOutput {
  ExitStatus status;
  std::string stdout_data;
  std::string stderr_data;
};

// A started child. Destroying it while the child may still run kills
// (SIGKILL) and reaps it, so no child outlives its owner or stays a zombie.
class ChildProcess {
 public:
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Starts the command with its standard output and error on pipes (read them
  // with run_process, or leave them: they are closed with the object).
  static ProcessResult<ChildProcess> spawn(const Command& command);

  pid_t pid() const { return pid_; }
  // Without blocking: the status once the child has ended, none while it runs.
  ProcessResult<std::optional<ExitStatus>> try_wait();
  // SIGKILL and reap, ignoring failures.
  void kill_and_reap();

 private:
  friend ProcessResult<ProcessOutput> run_process(const Command&, runtime::Duration, std::string_view,
                                                  runtime::Clock&);
  ChildProcess() = default;
  void close_pipes();

  pid_t pid_ = -1;
  bool reaped_ = false;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
};

// Waits for the child: asks every 10 ms whether it has ended; once `limit` has
// passed it logs a warning, kills and reaps the child and fails with
// "{label} timeout after {ms}ms".
ProcessResult<ExitStatus> wait_with_timeout(ChildProcess& child, runtime::Duration limit, std::string_view label,
                                            runtime::Clock& clock);

// Starts the command, feeds its standard input, collects its output and waits
// for it with the time limit, all within that limit.
ProcessResult<ProcessOutput> run_process(const Command& command, runtime::Duration limit, std::string_view label,
                                         runtime::Clock& clock);

}  // namespace qv::platform
