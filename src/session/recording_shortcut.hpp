// The handler of every global keyboard shortcut: translate and polish go to
// the main window as events, any other registered shortcut toggles a voice
// input directly (no activation delay, no lock, trigger_state untouched).
// Log target murmelin_lib.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "config/settings.hpp"
#include "events/event_sink.hpp"
#include "platform/shortcut.hpp"
#include "state/app_state.hpp"

namespace qv::session {

enum class ShortcutKind { Translate, Polish, Recording };

// Translate wins over polish, both over recording; a hotkey text that does
// not parse never matches.
ShortcutKind classify_shortcut(const config::Settings& settings, const platform::Shortcut& pressed);

inline constexpr const char* kKeyboardHotkeyLabel = "keyboard_hotkey";

// What the handler acts on. Every member must stay valid while a spawned
// task may run; all are called from the shell's event thread or the runtime.
struct ShortcutDeps {
  state::AppState& app;
  events::EventSink& events;
  // Runs the task on the asynchronous runtime without waiting for it.
  std::function<void(std::function<boost::asio::awaitable<void>()>)> spawn;
  // Shows and focuses the main window; must not block.
  std::function<void()> show_main_window;
  std::function<boost::asio::awaitable<std::expected<void, std::string>>()> start_recording;
  std::function<boost::asio::awaitable<std::string>()> stop_recording;
  // A press made during the typing waits for its end; one at a time.
  std::atomic<bool> press_after_typing{false};
};

// Returns at once; the start or stop runs in a spawned task.
void on_global_shortcut(ShortcutDeps& deps, const platform::Shortcut& shortcut, platform::ShortcutState state);

// Toggles the recording for the trigger named `label`. A press while the
// text is typed is kept and carried out once the typing has ended.
boost::asio::awaitable<void> recording_trigger_task(ShortcutDeps& deps, std::string label);

}  // namespace qv::session
