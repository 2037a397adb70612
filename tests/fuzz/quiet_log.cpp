// The logger for fuzz targets: nothing is enabled, so no record is made. The
// properties look at return values, and a log line per execution would only
// slow the run down.
#include "core/log/log.hpp"

namespace qv::log {

bool enabled(Level, std::string_view) { return false; }
void write(Level, std::string_view, std::string_view) {}

}  // namespace qv::log
