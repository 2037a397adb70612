// One process's voice input assembled over its platform: the session
// controller, the recording operations with their ports (overlay, desktop,
// streaming), the microphone and processing threads, the correction
// collector, the recording shortcut's handler and the hold-trigger machine
// the input monitors report to. Works the same on the simulated and the real
// desktop.
//
// Thread-safety: the shortcut handler may be used from the shell's event
// thread and the runtime; triggers() from any thread. Lifetime: every reference passed in
// must outlive the object, and the runtime behind `executor` and
// `run_blocking` must be stopped before it is destroyed (its tasks refer to
// it; close_connection first). Destruction ends a live recording, joins the
// audio threads and waits (briefly) for the correction collector's threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/vad_selection.hpp"
#include "commands/selected_text.hpp"
#include "connection/connection_manager.hpp"
#include "connection/service_pushes.hpp"
#include "injector/app_state_method.hpp"
#include "injector/desktop_services.hpp"
#include "platform/audio_input.hpp"
#include "platform/desktop_ports.hpp"
#include "protocol/message_router.hpp"
#include "runtime/clock_time_source.hpp"
#include "session/client_streaming.hpp"
#include "session/recording_ports.hpp"
#include "session/recording_shortcut.hpp"
#include "session/recording_start.hpp"
#include "session/services_desktop.hpp"
#include "session/trigger_machine.hpp"

namespace qv::app {

struct VoiceInputPlatform {
  platform::AudioInput& audio_input;
  platform::DesktopPorts desktop;
  // The time the microphone code waits in; none: the clock's.
  runtime::TimeSource* audio_time = nullptr;
};

struct VoiceInputOptions {
  // Empty members take the process's configuration.
  std::function<std::string()> websocket_url;
  std::function<std::string()> api_base_url;
  audio::VadModelLoader load_model;
  std::int32_t own_pid = 0;  // 0: this process
  // Shows and focuses the main window (the sign-in tip); must not block.
  std::function<void()> show_main_window;
  bool collect_corrections = true;
};

class VoiceInput {
 public:
  VoiceInput(state::AppState& app, runtime::Clock& clock, events::EventSink& events, platform::AppNap& app_nap,
             session::OverlayPort& overlay, VoiceInputPlatform platform, boost::asio::any_io_executor executor,
             session::BlockingRunner run_blocking, VoiceInputOptions options = {});
  ~VoiceInput();
  VoiceInput(const VoiceInput&) = delete;
  VoiceInput& operator=(const VoiceInput&) = delete;

  session::RecordingGuards& guards() { return guards_; }
  session::SessionController& controller() { return controller_; }
  // The router every streaming connection of this process uses; handlers of
  // further pushes are added here.
  const std::shared_ptr<protocol::MessageRouter>& router() const { return router_; }
  injector::DesktopServices& desktop_services() { return services_; }
  // The desktop queries as awaitables on the blocking pool (the overlay
  // commands ask it for the pointer's screen and the caret).
  session::DesktopPort& desktop_port() { return desktop_; }

  // The shell's handler of every global shortcut; returns at once.
  void on_global_shortcut(const platform::Shortcut& shortcut, platform::ShortcutState state);

  // The selected-text actions ("translate", "polish", "correct"): the entry
  // of the page command process_selected_text and of whatever answers the
  // translate and polish shortcuts. A coroutine for the runtime's executor.
  boost::asio::awaitable<commands::SelectedTextAnswer> process_selected_text(std::string action) {
    return selected_text_->process_selected_text(std::move(action));
  }
  // The same started on the runtime from any thread; `done` gets the answer
  // once, on the runtime's thread (an answer-less end, such as the runtime
  // stopping, reports the error "Selected-text action did not finish").
  void spawn_selected_text(std::string action, std::function<void(commands::SelectedTextAnswer)> done);

  // Where the mouse and touchpad monitors report press, release and cancel,
  // and where their owner reports a trigger switched off while held.
  events::TriggerSink& triggers() { return *triggers_; }

  // Starts the persistent connection's manager on the runtime unless one
  // runs already; true when this call started it. Any thread.
  bool start_connection_manager();

  // The record button's operations (the commands): the same start and stop
  // as the shortcut's, for whatever session is live. Run on the runtime.
  boost::asio::awaitable<std::expected<void, std::string>> start_recording();
  boost::asio::awaitable<std::string> stop_recording();
  // Ends whatever session is live (the UI's reset), stops the round's audio
  // sending and network probe on the published connection and releases the
  // power assertion it held; true when one was live. Any thread.
  bool end_live_session();
  session::StreamingPort& streaming() { return streaming_; }

  // Before the runtime stops: closes the published connection (its reader,
  // writer and heartbeat end with it), waiting at most `limit`. Not on the
  // runtime's own thread.
  void close_connection(std::chrono::milliseconds limit);

 private:
  struct CorrectionParts;

  // The steps of construction.
  session::RecordingDeps recording_deps(platform::AppNap& app_nap, session::OverlayPort& overlay);
  void wire_audio_threads();
  void add_correction_collector(const platform::DesktopPorts& desktop);
  void attach_service_pushes(const platform::DesktopPorts& desktop);
  std::shared_ptr<connection::ConnectionManagerDeps> make_manager_deps();
  void wire_recording_tasks();
  std::unique_ptr<commands::SelectedTextActions> make_selected_text_actions(platform::KeySynth& keys);
  std::unique_ptr<session::TriggerMachine> make_trigger_machine();
  session::TriggerOps trigger_ops();
  void adopt(std::thread t);
  // The audio threads of earlier recordings are joined on the blocking pool:
  // one still finishing must not hold up the runtime's thread.
  void retire_workers();

  state::AppState& app_;
  runtime::Clock& clock_;
  events::EventSink& events_;
  boost::asio::any_io_executor executor_;
  VoiceInputOptions options_;

  session::SessionController controller_;
  std::shared_ptr<protocol::MessageRouter> router_;
  session::RecordingGuards guards_;
  injector::AppStateInjectionMethod method_;
  injector::DesktopServices services_;
  session::ServicesDesktop desktop_;
  session::ClientStreaming streaming_;
  runtime::ClockTimeSource time_;
  audio::AudioContext audio_;

  session::BlockingRunner run_blocking_;
  std::unique_ptr<CorrectionParts> corrections_;

  std::mutex workers_mutex_;
  std::vector<std::thread> workers_;  // of the current recording
  std::vector<std::thread> retired_;  // of earlier ones, waiting to be joined

  std::shared_ptr<connection::ServicePushes> pushes_;
  std::shared_ptr<connection::ConnectionManagerDeps> manager_deps_;
  session::RecordingDeps deps_;
  session::ShortcutDeps shortcut_;
  std::unique_ptr<commands::SelectedTextActions> selected_text_;
  // Last: its queued work refers to everything above.
  std::unique_ptr<session::TriggerMachine> triggers_;
};

}  // namespace qv::app
