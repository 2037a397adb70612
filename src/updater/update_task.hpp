// The background update task: the first cycle 10 s after it starts, then one
// every four hours, for as long as the runtime runs. Time comes from the given
// Clock, so tests drive the schedule with a VirtualClock.
//
// Threading: a coroutine on the runtime's executor; each cycle's blocking
// work is handed to `run_blocking` and awaited. Lifetime: `service` and
// `clock` must outlive the task (the runtime destroys it on shutdown).
#pragma once

#include <chrono>
#include <functional>

#include <boost/asio/awaitable.hpp>

#include "runtime/clock.hpp"
#include "updater/update_service.hpp"

namespace qv::updater {

inline constexpr std::chrono::seconds kFirstCheckDelay{10};
inline constexpr std::chrono::seconds kCheckInterval{14'400};

boost::asio::awaitable<void> run_update_task(UpdateService& service, runtime::Clock& clock,
                                             std::function<void(std::function<void()>)> run_blocking);

}  // namespace qv::updater
