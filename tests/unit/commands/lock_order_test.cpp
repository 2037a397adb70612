// The locks of the shared state are taken in one order everywhere. Watched
// here by the program's own read-write lock functions: for the locks inside
// one AppState, which was taken while another was held; a pair seen in both
// orders is an inversion (a deadlock with a writer-preferring lock). Under
// ThreadSanitizer, whose detector does the same, the functions stay its own.
#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "command_rig.hpp"

namespace qv::test {
namespace {

// The watched object's bytes and what was seen in them.
struct LockOrderWatch {
  std::atomic<const char*> begin{nullptr};
  std::atomic<const char*> end{nullptr};
  std::mutex mutex;
  std::set<std::pair<const void*, const void*>> taken_while_held;
  std::set<std::pair<const void*, const void*>> inversions;

  bool watches(const void* lock) const {
    const auto* p = static_cast<const char*>(lock);
    return p >= begin.load() && p < end.load();
  }
};

// Never destroyed: locks are taken until the process ends.
LockOrderWatch& lock_order_watch() {
  static auto* watch = new LockOrderWatch;
  return *watch;
}

// The watched locks this thread holds; plain storage, as a thread may still
// unlock while it ends.
struct HeldLocks {
  const void* locks[32];
  std::size_t count;
};
thread_local HeldLocks held_locks{};

[[maybe_unused]] void before_lock(const void* lock) {
  auto& w = lock_order_watch();
  if (!w.watches(lock)) return;
  std::lock_guard guard(w.mutex);
  for (std::size_t i = 0; i < held_locks.count; ++i) {
    const void* held = held_locks.locks[i];
    if (held == lock) continue;
    w.taken_while_held.emplace(held, lock);
    if (w.taken_while_held.contains({lock, held})) w.inversions.emplace(std::min(held, lock), std::max(held, lock));
  }
}

[[maybe_unused]] void after_lock(const void* lock, int rc) {
  auto& h = held_locks;
  if (rc == 0 && lock_order_watch().watches(lock) && h.count < std::size(h.locks)) h.locks[h.count++] = lock;
}

[[maybe_unused]] void after_unlock(const void* lock) {
  auto& h = held_locks;
  for (std::size_t i = h.count; i-- > 0;) {
    if (h.locks[i] != lock) continue;
    std::copy(h.locks + i + 1, h.locks + h.count, h.locks + i);
    --h.count;
    return;
  }
}

template <class F>
[[maybe_unused]] F next_definition(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace
}  // namespace qv::test

#if !defined(__SANITIZE_THREAD__)
extern "C" {

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
  static const auto real = qv::test::next_definition<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
  qv::test::before_lock(lock);
  const int rc = real(lock);
  qv::test::after_lock(lock, rc);
  return rc;
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
  static const auto real = qv::test::next_definition<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
  qv::test::before_lock(lock);
  const int rc = real(lock);
  qv::test::after_lock(lock, rc);
  return rc;
}

// A try never waits, so it adds no order; what it holds does.
int pthread_rwlock_tryrdlock(pthread_rwlock_t* lock) {
  static const auto real = qv::test::next_definition<int (*)(pthread_rwlock_t*)>("pthread_rwlock_tryrdlock");
  const int rc = real(lock);
  qv::test::after_lock(lock, rc);
  return rc;
}

int pthread_rwlock_trywrlock(pthread_rwlock_t* lock) {
  static const auto real = qv::test::next_definition<int (*)(pthread_rwlock_t*)>("pthread_rwlock_trywrlock");
  const int rc = real(lock);
  qv::test::after_lock(lock, rc);
  return rc;
}

int pthread_rwlock_unlock(pthread_rwlock_t* lock) {
  static const auto real = qv::test::next_definition<int (*)(pthread_rwlock_t*)>("pthread_rwlock_unlock");
  qv::test::after_unlock(lock);
  return real(lock);
}

}  // extern "C"
#endif

namespace qv::test {
namespace {

// Names the members the test is about; other locks by their offset.
std::string member_name(const state::AppState& app, const void* lock) {
  const std::map<const void*, std::string> names = {
      {&app.streaming_client, "streaming_client"},
      {&app.recording_state, "recording_state"},
  };
  if (auto it = names.find(lock); it != names.end()) return it->second;
  return "member at offset " + std::to_string(static_cast<const char*>(lock) - reinterpret_cast<const char*>(&app));
}

// A token refresh during a recording checks the recording state under the
// client slot's lock (so a recording starting meanwhile keeps its client),
// as the connection manager and the token withdrawal do; the page's state
// query reads both at once.
TEST(StateLockOrder, TheTokenRefreshAndTheSnapshotTakeTheClientSlotAndTheRecordingStateInOneOrder) {
  CommandRig rig;
  auto& app = rig.app();
  app.set_auth_token("tok");
  app.signed_in.set(true);
  app.streaming_client.set(protocol::WebSocketClient());
  app.set_recording_state(state::RecordingState::Recording);
  auto& watch = lock_order_watch();
  watch.begin = reinterpret_cast<const char*>(&app);
  watch.end = reinterpret_cast<const char*>(&app + 1);

  ASSERT_TRUE(rig.call("update_auth_state", {{"isSignedIn", true}, {"authToken", "tok2"}}));
  ASSERT_TRUE(rig.call("get_app_state"));

  watch.begin = nullptr;
  watch.end = nullptr;
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's own lock-order detector watched the calls";
#endif
  std::lock_guard guard(watch.mutex);
  EXPECT_TRUE(watch.taken_while_held.contains({&app.streaming_client, &app.recording_state}))
      << "the refresh no longer checks the recording under the slot's lock; the test watches nothing";
  for (const auto& [a, b] : watch.inversions)
    ADD_FAILURE() << member_name(app, a) << " and " << member_name(app, b) << " are taken in both orders";
}

}  // namespace
}  // namespace qv::test
