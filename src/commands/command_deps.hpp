// What the command bodies work with: the shell, the shared state, the
// runtime and the ports of the voice input, the overlay and the desktop.
//
// Threading: `shell` members other than post are used on the main thread
// only (synchronous bodies run there; asynchronous ones post to it). The
// function members may be called from any thread; those marked "blocks" are
// called only on the blocking pool.
// Lifetime: everything referenced must outlive the dispatcher and every task
// it spawned (the runtime is stopped first).
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "audio/devices.hpp"
#include "auth/callback_server.hpp"
#include "commands/call.hpp"
#include "core/env/paths.hpp"
#include "core/errors/app_error.hpp"
#include "events/event_sink.hpp"
#include "platform/geometry.hpp"
#include "platform/input_monitor.hpp"
#include "platform/shell.hpp"
#include "protocol/timings.hpp"
#include "runtime/clock.hpp"
#include "session/recording_ports.hpp"
#include "state/managed_state.hpp"

namespace qv::commands {

using Status = std::expected<void, std::string>;

// The overlay window's commands. Each answers success or its error text:
// show_overlay "Overlay window not found (should be pre-created)";
// ensure_overlay_visible and fly_overlay_to_cursor "Overlay window not found";
// set_overlay_interactive the main-thread post error. Window work runs on the
// main thread; none of these is awaited on it.
class OverlayCommands {
 public:
  virtual ~OverlayCommands() = default;
  virtual boost::asio::awaitable<Status> show_overlay() = 0;
  virtual boost::asio::awaitable<Status> hide_overlay() = 0;
  virtual boost::asio::awaitable<Status> ensure_overlay_visible() = 0;
  virtual boost::asio::awaitable<Status> set_overlay_interactive(bool interactive) = 0;
  virtual boost::asio::awaitable<Status> fly_overlay_to_cursor() = 0;
};

// The voice input's operations. An empty member means this desktop has no
// voice input; the command then answers kNoVoiceInput.
struct VoicePorts {
  std::function<boost::asio::awaitable<std::expected<void, std::string>>()> start_recording;
  std::function<boost::asio::awaitable<std::string>()> stop_recording;
  // Ends whatever session is live (recording and trigger state Idle, power
  // assertion released); true when one was live.
  std::function<bool()> end_live_session;
  session::StreamingPort* streaming = nullptr;
  // Starts the persistent connection's manager unless one runs.
  std::function<bool()> start_connection_manager;
  std::function<Result<std::vector<audio::AudioDevice>>()> list_input_devices;  // blocks
  // Types with the method held in AppState, under the injection lock. Blocks.
  std::function<Result<void>(std::string_view)> inject_text;
  std::function<std::optional<platform::Point>()> caret_position;  // blocks
  std::function<bool()> accessibility_trusted;                     // blocks
  // Whether the touch source can open a touchpad now. Blocks.
  std::function<std::expected<int, platform::TouchFailure>()> touchpad_probe = {};
};

// The updater's operations. An empty member answers kNotAvailable.
struct UpdatePorts {
  // The available update, or null; else the check's error text. Blocks.
  std::function<std::expected<nlohmann::ordered_json, std::string>()> check_for_update;
  // Downloads and installs the pending update; every download message goes
  // to `send` (from the pool thread). Blocks.
  std::function<std::expected<void, std::string>(std::function<void(const nlohmann::ordered_json&)> send)>
      download_and_install;
  // Restarts the program; does not return when the restart is under way.
  std::function<void()> restart;
  std::function<std::string()> device_id;
};

inline constexpr std::string_view kNoVoiceInput = "Voice input not available on this desktop";
// The answer of commands whose subsystem this build does not have yet.
inline constexpr std::string_view kNotAvailable = "not available";

struct CommandDeps {
  platform::Shell& shell;
  state::ManagedState& managed;
  events::EventSink& events;
  runtime::Clock& clock;
  boost::asio::any_io_executor executor;
  session::BlockingRunner run_blocking;
  env::Paths paths = {};  // where settings.json lives
  std::function<std::string()> websocket_url = {};
  std::function<std::string()> api_base_url = {};
  std::string built_in_api_base_url = {};
  // Options of the plain handshake of test_websocket_connection (extra
  // certificate authority in tests) and its time limit on `clock`.
  protocol::ClientOptions test_connection_options = {};
  std::chrono::milliseconds connection_test_limit{10'000};
  std::function<void(bool)> set_input_trigger_activity = {};
  VoicePorts voice = {};
  UpdatePorts updates = {};
  OverlayCommands* overlay = nullptr;
  // The selected-text action; empty: answered kNotAvailable.
  std::function<boost::asio::awaitable<CommandResult>(std::string action)> process_selected_text = {};
  // Held by every settings writer from reading the record to saving it, so
  // two changes at once lose neither.
  std::mutex settings_write = {};
  // The loopback sign-in server: one at a time, made on first use and
  // restarted by each start_auth_callback_server. Guarded by auth_server_lock;
  // started only on the blocking pool (a start waits for the previous
  // server's thread). Tests shorten its timing.
  auth::CallbackServerTiming auth_callback_timing = {};
  std::mutex auth_server_lock = {};
  std::unique_ptr<auth::AuthCallbackServer> auth_server = {};
};

}  // namespace qv::commands
