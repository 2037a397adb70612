// Installing the process-wide logger behind the macros of log.hpp.
//
// Until `install` (and again after `shutdown`) the logger runs in its start-up
// mode: records of level info and above go to standard error, and observers see
// records of every level (tests capture debug output without installing
// anything). Once installed, the filter decides for sinks and observers
// alike.
#pragma once

#include <memory>
#include <vector>

#include "core/log/log.hpp"
#include "core/log/log_filter.hpp"

namespace qv::log {

// Replaces the filter and the sinks; the previous sinks are flushed and released.
// Thread-safe, but meant for start-up.
void install(LogFilter spec, std::vector<std::shared_ptr<Sink>> sinks);
// Flushes and returns to the start-up mode.
void shutdown();
bool installed();

}  // namespace qv::log
