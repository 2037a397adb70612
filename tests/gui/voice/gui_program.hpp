// What every voice gui test sets up around the program assembled in-process:
// a fresh home with a stored sign-in, the real desktop and the GTK shell, a
// signed-in user, the main window put away once its page has shown it, and a
// driver thread that ends the shell's loop when it is done.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "app/run.hpp"
#include "build_paths.hpp"
#include "platform/linux/linux_desktop.hpp"
#include "platform/linux/linux_shell.hpp"
#include "platform/linux/web_window.hpp"
#include "platform/sim/sim_power_assertions.hpp"
#include "runtime/real_clock.hpp"
#include "state/app_state.hpp"
#include "support/fake_service.hpp"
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

// The shortcut of shortcut_settings(), through XTest.
inline void press_record_shortcut() { std::system("xdotool key ctrl+alt+r"); }

// Whether `log`, capturing since before the program started, gets `line` within a minute.
inline bool logs_line(const LogCapture& log, const std::string& line) {
  using namespace std::chrono_literals;
  return eventually([&] { return log.contains(line); }, 60s);
}

// The setup logs this once the X server holds the grab of shortcut_settings()'
// shortcut; the voice input is published before that, and a press in between
// reaches nobody.
inline bool record_shortcut_registered(const LogCapture& log) {
  return logs_line(log, "Global hotkey registered: Ctrl+Alt+R");
}

// The same for the mouse trigger: button presses before its monitor listens go unseen.
inline bool mouse_trigger_listening(const LogCapture& log) {
  return logs_line(log, "Mouse trigger monitor started (listen-only)");
}

// No gesture trigger (its power assertion would be held all along) and no
// input context.
inline config::Settings quiet_settings() {
  config::Settings s;
  s.voice_input_trigger.mouse = config::MouseTrigger::Disabled;
  s.voice_input_trigger.touchpad = config::TouchpadTrigger::Disabled;
  s.capture_input_context = false;
  return s;
}

// The same, recordings started and stopped by Ctrl+Alt+R.
inline config::Settings shortcut_settings() {
  config::Settings s = quiet_settings();
  s.voice_input_trigger.keyboard.mode = config::KeyboardTriggerMode::Hotkey;
  s.voice_input_trigger.keyboard.hotkey = "Ctrl+Alt+R";
  return s;
}

// The real desktop a program assembled in this process runs on: the X11
// backend, the GTK shell and no power management. `app` and `voice` are set
// once the voice input is ready.
struct DesktopProgram {
  // What run_with needs: `settings`, `microphones`, the voice input talking to
  // `service` and collecting no corrections; the user is signed in by the
  // time `voice` is set unless `signed_in` is false (a page then signs in).
  // `microphones` and `service` must outlive the run.
  app::RunOptions options(config::Settings settings, platform::AudioInput& microphones, const FakeService& service,
                          bool signed_in = true) {
    app::RunOptions o;
    o.paths = env::Paths::from_process();
    o.load_settings = [settings = std::move(settings)](const env::Paths&) { return settings; };
    o.power = &power;
    o.audio_input = &microphones;
    o.desktop.emplace(desktop.ports());
    o.voice.websocket_url = [&service] { return service.url(); };
    o.voice.collect_corrections = false;
    o.on_voice_ready = [this, signed_in](state::AppState& a, app::VoiceInput& v) {
      if (signed_in) sign_in(a);
      app = &a;
      voice = &v;
    };
    return o;
  }

  runtime::RealClock clock;
  platform::linux_backend::LinuxDesktop desktop{clock};
  platform::sim::SimPowerAssertions power;
  std::unique_ptr<platform::Shell> shell = make_test_shell();
  std::atomic<state::AppState*> app{nullptr};
  std::atomic<app::VoiceInput*> voice{nullptr};
};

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

namespace detail {
inline void on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto* answer = static_cast<std::promise<std::string>*>(data);
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  char* text = value ? jsc_value_to_string(value) : nullptr;
  answer->set_value(text ? text : "");
  g_free(text);
  if (value) g_object_unref(value);
  delete answer;
}
}  // namespace detail

// Runs `script` in the page of the window `label` on the main thread; its text
// answer, empty when it does not answer within a second.
inline std::string evaluate_in(platform::Shell& shell, std::string label, std::string script) {
  using namespace std::chrono_literals;
  auto* answer = new std::promise<std::string>();
  auto result = answer->get_future();
  shell.post([&shell, answer, label = std::move(label), script = std::move(script)] {
    auto* w = dynamic_cast<platform::gtk::WebWindow*>(shell.window(label));
    if (!w) {
      answer->set_value("");
      delete answer;
      return;
    }
    webkit_web_view_evaluate_javascript(w->view(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                        detail::on_script_done, answer);
  });
  if (result.wait_for(1s) != std::future_status::ready) return {};
  return result.get();
}

}  // namespace qv::test
