// The library entry: loads the settings, assembles the application and runs its
// event loop. Returns the process exit code when the application quits.
#pragma once

namespace qv::app {
int run();
}
