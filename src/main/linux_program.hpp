// The program assembled on the Linux desktop: the GTK shell and the X11,
// PulseAudio and logind backends around the application. Main thread only;
// returns the exit code once the application quits.
#pragma once

namespace qv {

int run_linux_program();

}  // namespace qv
