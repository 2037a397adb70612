// Starts the GTK text fixture (tests/programs/qv_text_fixture), or the bare
// Xlib one (tests/programs/qv_xlib_fixture), and talks to it: commands on its
// standard input, its fields' texts read from its state files.
// Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace qv::test {

class TextFixture {
 public:
  // Starts it (with the fixture's options, e.g. "--tree=5000") and waits
  // until its window is shown. A `program_name` starts it through a link of
  // that name, which becomes its process name (any bytes, as a desktop
  // program's may be).
  explicit TextFixture(std::vector<std::string> options = {}, const std::string& program_name = {});
  // The Xlib window instead: an entry only ("set entry", "focus entry"),
  // shown with the focus.
  struct XlibWindow {};
  explicit TextFixture(XlibWindow);
  ~TextFixture();
  TextFixture(const TextFixture&) = delete;
  TextFixture& operator=(const TextFixture&) = delete;

  bool started() const { return pid_ > 0 && ready_; }
  pid_t pid() const { return pid_; }
  // Sends one command and waits until the fixture has handled it.
  bool command(const std::string& line);
  std::string entry_text() const;
  std::string view_text() const;
  // Polls `read` until it answers `want` or `limit` passes.
  bool wait_for_entry(const std::string& want, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
  bool wait_for_view(const std::string& want, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

 private:
  void start(const std::string& fixture, std::vector<std::string> options, const std::string& program_name);
  std::optional<std::string> read_state(const char* name) const;
  bool wait_file(const char* name, const std::string& want, std::chrono::milliseconds limit) const;

  TempDir dir_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int commands_ = 0;
  bool ready_ = false;
};

// Polls `pred` every 20 ms until it holds or `limit` passes.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    struct timespec ts{0, 20'000'000};
    nanosleep(&ts, nullptr);
  }
}

}  // namespace qv::test
