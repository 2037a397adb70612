// The coroutines suspended in the waits of this folder (a clock's timer, a
// OneShot, a BoundedQueue) are held by whoever will complete the wait, not by
// their io context, so the context's shutdown alone would leave them alive
// until that holder lets go: when a primitive or the clock is destroyed,
// possibly after what the coroutines' locals refer to is gone. Each such wait
// is recorded here, in a service of its executor's execution context. The
// context's shutdown runs this service's shutdown before its scheduler's
// (services shut down newest first, the scheduler is the oldest): it takes
// every coroutine still waiting and destroys its handler, which queues the
// coroutine's unwinding, and the scheduler's shutdown then runs that. A wait
// completed after that resumes nothing.
//
// Thread-safety: every member may be called from any thread. A completion
// posts its coroutine under the registry's lock, so none is posted while the
// shutdown (or after it) drains the context's queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>

#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>

namespace qv::runtime::detail {

// One coroutine waiting, as its registry sees it.
class RecordedWait {
 public:
  virtual ~RecordedWait() = default;
  // Under the registry's lock: gives up the coroutine; it is destroyed when
  // the returned function is (outside the lock, please).
  virtual std::move_only_function<void()> release_locked() = 0;
};

struct WaitRegistry {
  std::mutex mutex;
  bool closed = false;  // the context shut down: nothing is resumed any more
  std::unordered_set<RecordedWait*> waits;

  // Releases every recorded coroutine and refuses new ones.
  void close();
};

class PendingWaits final : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;

  explicit PendingWaits(boost::asio::execution_context& context);
  const std::shared_ptr<WaitRegistry>& registry() const { return registry_; }

 private:
  void shutdown() override { registry_->close(); }

  // Shared with the waits, which may outlive the context.
  std::shared_ptr<WaitRegistry> registry_;
};

// The coroutine's handler with the tracked executor it resumes on, from the
// start of the wait until it is posted, or until the context shuts down.
template <class R, class Handler, class Work>
class SuspendedWait final : public RecordedWait {
 public:
  SuspendedWait(std::shared_ptr<WaitRegistry> registry, Handler handler, Work work)
      : registry_(std::move(registry)) {
    std::unique_lock lock(registry_->mutex);
    if (registry_->closed) return;  // the handler goes at once: it would never be resumed
    held_.emplace(Held{std::move(handler), std::move(work)});
    registry_->waits.insert(this);
  }
  SuspendedWait(const SuspendedWait&) = delete;
  SuspendedWait& operator=(const SuspendedWait&) = delete;

  // The wait was dropped unfinished: the coroutine is destroyed through its
  // executor, as an abandoned handler is.
  ~SuspendedWait() override {
    std::move_only_function<void()> dropped;
    std::lock_guard lock(registry_->mutex);
    registry_->waits.erase(this);
    dropped = release_locked();
  }

  void resume(R result) {
    std::lock_guard lock(registry_->mutex);
    if (!held_) return;
    registry_->waits.erase(this);
    Held held = std::move(*held_);
    held_.reset();
    boost::asio::post(held.work, [handler = std::move(held.handler), r = std::move(result)]() mutable {
      std::move(handler)(std::move(r));
    });
  }

  std::move_only_function<void()> release_locked() override {
    if (!held_) return {};
    std::move_only_function<void()> out([held = std::move(*held_)] {});
    held_.reset();
    return out;
  }

 private:
  struct Held {
    Handler handler;
    Work work;
  };
  std::shared_ptr<WaitRegistry> registry_;
  std::optional<Held> held_;
};

}  // namespace qv::runtime::detail
