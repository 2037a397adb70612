#include "updater/update_task.hpp"

#include <memory>

#include "runtime/one_shot.hpp"
#include "runtime/timed_wait.hpp"

namespace qv::updater {
namespace {

struct Done {
  runtime::OneShot<bool> slot;
  ~Done() { slot.close(); }  // a cycle dropped unrun by a stopping pool still ends the wait
};

}  // namespace

boost::asio::awaitable<void> run_update_task(UpdateService& service, runtime::Clock& clock,
                                             std::function<void(std::function<void()>)> run_blocking) {
  co_await runtime::async_sleep_for(clock, kFirstCheckDelay);
  for (;;) {
    auto done = std::make_shared<Done>();
    runtime::OneShot<bool> slot = done->slot;
    run_blocking([&service, done = std::move(done)] {
      service.run_cycle();
      done->slot.set(true);
    });
    auto finished = co_await slot.async_wait();
    (void)finished;
    co_await runtime::async_sleep_for(clock, kCheckInterval);
  }
}

}  // namespace qv::updater
