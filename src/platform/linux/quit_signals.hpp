// SIGTERM, SIGINT and SIGHUP (a desktop logout, `kill`, a service manager,
// Control+C in a terminal) taken on the GLib main loop, so that the program
// quits the way the tray's Quit does: its loop ends and everything it holds is
// put away in order (a pending clipboard restore, the crash reporter's file).
//
// The first of them is logged ("Quitting on SIGTERM") and handed to `quit`;
// from then on the three signals have their default action again, so a second
// one while quitting ends the process at once.
//
// Threading: create and destroy on the thread that runs the default main
// context (the shell's main thread); `quit` runs there, from the loop.
// Lifetime: the signals are taken while the object lives; destroying it gives
// them back their default action.
#pragma once

#include <functional>

namespace qv::platform::gtk {

class QuitSignals {
 public:
  explicit QuitSignals(std::function<void()> quit);
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  void on_signal(int sig);
  void release();

  std::function<void()> quit_;
  unsigned sources_[3] = {};
};

}  // namespace qv::platform::gtk
