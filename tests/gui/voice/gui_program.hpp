// What every voice gui test sets up around the program assembled in-process:
// a fresh home, the GTK shell, a signed-in user, and a driver thread that
// ends the shell's loop when it is done.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "build_paths.hpp"
#include "platform/linux/linux_shell.hpp"
#include "state/app_state.hpp"
#include "support/temp_dir.hpp"

namespace qv::test {

// Settings, sign-in store and model lookup point at `home`; the model is the
// source tree's, since the search from the build folder would miss it.
inline void use_private_home(const TempDir& home) {
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  const std::string model = std::string(QV_SOURCE_DIR) + "/assets/models/silero_vad.onnx";
  setenv("SILERO_VAD_MODEL_PATH", model.c_str(), 1);
}

inline std::unique_ptr<platform::Shell> make_test_shell() {
  static char arg0[] = "quillvox-gui-test";
  static char* argv[] = {arg0, nullptr};
  return platform::gtk::make_linux_shell(1, argv);
}

// Sign-in comes with the command layer; until then the tests sign in themselves.
inline void sign_in(state::AppState& app) {
  app.set_auth_token("gui-test-token");
  app.signed_in.set(true);
}

// Ends the shell's loop when the driver thread leaves its scope, however it leaves.
struct ExitShellAtEnd {
  platform::Shell& shell;
  ~ExitShellAtEnd() { shell.exit(0); }
};

}  // namespace qv::test
