// What every voice gui test sets up around the program assembled in-process:
// a fresh home with a stored sign-in, the GTK shell, a signed-in user, the
// main window put away once its page has shown it, and a driver thread that
// ends the shell's loop when it is done.
#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "build_paths.hpp"
#include "platform/linux/linux_shell.hpp"
#include "state/app_state.hpp"
#include "support/log_capture.hpp"
#include "support/stored_sign_in.hpp"
#include "support/temp_dir.hpp"
#include "support/text_fixture.hpp"

namespace qv::test {

// Settings, sign-in store and model lookup point at `home`; the model is the
// source tree's, since the search from the build folder would miss it. The
// user is signed in, as the page finds when it restores its sign-in.
inline void use_private_home(const TempDir& home) {
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  const std::string model = std::string(QV_SOURCE_DIR) + "/assets/models/silero_vad.onnx";
  setenv("SILERO_VAD_MODEL_PATH", model.c_str(), 1);
  store_sign_in(home / "data");
}

inline std::unique_ptr<platform::Shell> make_test_shell() {
  static char arg0[] = "quillvox-gui-test";
  static char* argv[] = {arg0, nullptr};
  return platform::gtk::make_linux_shell(1, argv);
}

// The sign-in the page restores, in place before the page has loaded.
inline void sign_in(state::AppState& app) {
  app.set_auth_token(std::string(kSignedInToken));
  app.signed_in.set(true);
}

// The main window comes forward once its page has loaded (its splash asks for
// it); it is then put away, so that the fixture can take the focus. `log`
// must have been capturing since before the program started.
inline bool put_main_window_away(platform::Shell& shell, const LogCapture& log) {
  using namespace std::chrono_literals;
  const bool shown = eventually([&] { return log.contains("Main window shown"); }, 20s);
  shell.post([&shell] {
    if (auto* w = shell.window("main")) (void)w->hide();
  });
  return shown;
}

// Ends the shell's loop when the driver thread leaves its scope, however it leaves.
struct ExitShellAtEnd {
  platform::Shell& shell;
  ~ExitShellAtEnd() { shell.exit(0); }
};

}  // namespace qv::test
