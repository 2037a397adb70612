// Runs a helper tool as a child process with a time limit: optional bytes on
// its standard input, its standard output captured (or discarded), standard
// error discarded. A child still running at the limit is killed and reaped.
//
// Thread-safe (no shared state); blocks the caller for at most the limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::platform::linux_backend {

struct ChildSpec {
  std::vector<std::string> argv;                            // argv[0] is looked up on PATH
  std::vector<std::pair<std::string, std::string>> env_set;  // added to the inherited environment
  std::optional<std::string> stdin_bytes;                   // none: standard input is /dev/null
  bool capture_stdout = false;                              // false: /dev/null
  int64_t limit_ms = 2000;
  std::string label;  // names the run in the time-out texts
};

struct ChildOutcome {
  std::string error;             // non-empty: it failed to start, write or wait (the text says why)
  bool timed_out = false;        // killed at the limit; `error` holds "{label} timeout after {ms}ms"
  std::optional<int> exit_code;  // none: ended by a signal
  std::string output;
};

ChildOutcome run_child(const ChildSpec& spec);

// "Some(3)" or "None", as the exit-status texts print it.
std::string exit_status_debug(const std::optional<int>& code);

}  // namespace qv::platform::linux_backend
