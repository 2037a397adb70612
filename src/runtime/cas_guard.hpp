// Exclusive claim of a process-wide flag, the "a second call while one runs
// returns at once" pattern: try_claim flips the flag from false to true and
// the guard flips it back when destroyed, on every exit path.
#pragma once

#include <atomic>
#include <optional>
#include <utility>

namespace qv::runtime {

class CasGuard {
 public:
  // A guard when the flag was free (and is now taken); none when it was taken.
  [[nodiscard]] static std::optional<CasGuard> try_claim(std::atomic<bool>& flag) {
    bool expected = false;
    if (!flag.compare_exchange_strong(expected, true, std::memory_order_acq_rel, std::memory_order_acquire)) {
      return std::nullopt;
    }
    return CasGuard(flag);
  }

  CasGuard(CasGuard&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  CasGuard& operator=(CasGuard&& other) noexcept {
    if (this != &other) {
      release();
      flag_ = std::exchange(other.flag_, nullptr);
    }
    return *this;
  }
  CasGuard(const CasGuard&) = delete;
  CasGuard& operator=(const CasGuard&) = delete;
  ~CasGuard() { release(); }

  // Frees the flag now; later calls and the destructor do nothing.
  void release() {
    if (flag_ != nullptr) std::exchange(flag_, nullptr)->store(false, std::memory_order_release);
  }

 private:
  explicit CasGuard(std::atomic<bool>& flag) : flag_(&flag) {}
  std::atomic<bool>* flag_;
};

}  // namespace qv::runtime
