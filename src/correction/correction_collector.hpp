// Watches the focused field after each injection and reports the words the
// user corrected. Two short-lived threads do the work: `correction-register`
// snapshots the field right after an injection, `correction-observer` checks
// every pending observation each 800 ms and ends when none is left. Reports
// go out as tasks on the host's asynchronous runtime.
//
// Thread-safe. The collector must outlive its threads: stop() them and wait
// for them (the host knows its threads) before destroying it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "correction/correction_diff.hpp"
#include "correction/correction_report.hpp"
#include "desktop/focus_queries.hpp"
#include "platform/desktop_clock.hpp"

namespace qv::correction {

// What the collector needs from the application.
class CorrectionHost {
 public:
  virtual ~CorrectionHost() = default;
  virtual bool collection_enabled() = 0;  // the setting enable_correction_collection
  virtual std::optional<std::string> access_token() = 0;
  virtual std::string api_base_url() = 0;
  // Starts a detached thread with this name; false when it cannot be started.
  virtual bool spawn_thread(const char* name, std::function<void()> body) = 0;
  // Runs `task` on the asynchronous runtime without waiting for it.
  virtual void run_async(std::function<void()> task) = 0;
};

inline constexpr int64_t kRegisterWindowMs = 800;
inline constexpr int64_t kRegisterPollMs = 50;
inline constexpr int64_t kRegisterSettleMs = 150;
inline constexpr int64_t kObserveCycleMs = 800;
inline constexpr int64_t kObservationLifetimeMs = 120000;
inline constexpr int64_t kQuietSeconds = 3;
inline constexpr std::size_t kMaxObservations = 32;
inline constexpr std::size_t kMaxPairsPerReport = 20;
inline constexpr double kRewriteRatio = 0.6;

class CorrectionCollector {
 public:
  CorrectionCollector(platform::DesktopClock& clock, desktop::FocusQueries& focus, CorrectionHost& host,
                      HttpPoster& http, WordSegmenter& segmenter)
      : clock_(clock), focus_(focus), host_(host), http_(http), segmenter_(segmenter) {}

  // After a successful injection; returns at once.
  void register_pending(std::optional<std::string> raw_asr_text, std::string injected_text, int32_t pid,
                        std::optional<std::string> before_text);

  // The bodies of the two threads (public so hosts and tests can run them).
  void register_observation(std::optional<std::string> raw_asr_text, std::string injected_text, int32_t pid,
                            std::string before_text);
  void run_observer();

  std::size_t pending_count();
  // Drops every observation and makes the threads end at their next check
  // (within one observation cycle); later registrations are ignored.
  void stop();
  bool observer_running() const { return observer_running_.load(); }

 private:
  struct Observation {
    int32_t pid = 0;
    std::u32string injected_field_text;
    std::u32string last_seen_text;
    std::optional<std::string> raw_asr_text;
    std::string language;
    Span t;
    int64_t expires_at = 0;
    int64_t last_change_at = 0;
    bool changed = false;
  };
  struct Ended {
    Observation obs;
    std::u32string final_text;
  };

  void observe_cycle();
  void report(const Ended& ended);

  platform::DesktopClock& clock_;
  desktop::FocusQueries& focus_;
  CorrectionHost& host_;
  HttpPoster& http_;
  WordSegmenter& segmenter_;
  std::mutex mutex_;
  std::vector<Observation> pending_;
  std::atomic<bool> observer_running_{false};
  std::atomic<bool> stopping_{false};
};

}  // namespace qv::correction
