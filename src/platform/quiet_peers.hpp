// Which peers of a bus stopped answering: an application that let one call
// run into its time limit is skipped for a while, so that a query walking
// many of its elements pays the limit once, not once per element.
//
// Threading: every member may be called from any thread (one mutex).
// Failure: none; a peer is quiet only until its pause ends or it answers.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "runtime/clock.hpp"

namespace qv::platform {

class QuietPeers {
 public:
  explicit QuietPeers(std::chrono::milliseconds pause) : pause_(pause) {}

  // True while `peer` is in the pause that its last time-out started.
  bool is_quiet(std::string_view peer, runtime::SteadyTime now) const;
  // `peer` let a call run out at `now`: skip it until `now + pause`.
  void note_timeout(std::string_view peer, runtime::SteadyTime now);
  // `peer` answered: it is heard again at once.
  void note_answer(std::string_view peer);

 private:
  std::chrono::milliseconds pause_;
  mutable std::mutex mutex_;
  std::map<std::string, runtime::SteadyTime, std::less<>> until_;  // guarded by mutex_
};

}  // namespace qv::platform
