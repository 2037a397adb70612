// The process entry: logging, crash reporting, then the application.
#pragma once

namespace qv {

// Sets up the log folder and logger, starts crash reporting, logs the start and
// runs the application; returns its exit code once it quits. Main thread only,
// before any other thread exists.
int app_main();

}  // namespace qv
