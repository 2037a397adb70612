// The command layer of one run: the commands' dependencies on this shell,
// runtime and voice input, the overlay's commands, and the dispatcher that
// the page-request bridge hands every command to.
//
// Threading: handle() runs on the main thread; attach_voice() and
// attach_updates() too, before the pages can call (during setup).
// Lifetime: constructed before the runtime is stopped and destroyed after
// it, so no command task outlives what it refers to.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/overlay_commands.hpp"
#include "app/shell_overlay.hpp"
#include "app/voice_input.hpp"
#include "commands/command_deps.hpp"
#include "commands/dispatcher.hpp"
#include "platform/app_nap.hpp"
#include "platform/audio_input.hpp"
#include "runtime/io_runtime.hpp"

namespace qv::app {

struct CommandHostInput {
  platform::Shell& shell;
  state::ManagedState& managed;
  events::EventSink& events;
  runtime::Clock& clock;
  runtime::IoRuntime& runtime;
  ShellOverlay& overlay;
  env::Paths paths;
  // Empty: the process's configuration.
  std::function<std::string()> websocket_url;
  std::function<std::string()> api_base_url;
  // Trust for the handshake test (tests only).
  protocol::ClientOptions test_connection_options = {};
};

class CommandHost {
 public:
  explicit CommandHost(CommandHostInput in);

  void attach_voice(VoiceInput& voice, platform::AudioInput& microphones, platform::AppNap& app_nap,
                    platform::Accessibility& accessibility);
  void attach_updates(commands::UpdatePorts updates) { deps_->updates = std::move(updates); }
  // After attach_voice; a null source leaves the touchpad check unanswered.
  void attach_touch_probe(platform::TouchSource* touch);
  // The bridge's handler of everything that is not a shell operation.
  void handle(platform::Shell& shell, platform::PageRequest request, platform::PageReply reply);

 private:
  ShellOverlayCommands overlay_;
  std::unique_ptr<commands::CommandDeps> deps_;
  std::unique_ptr<commands::Dispatcher> dispatcher_;
};

}  // namespace qv::app
