// The bodies of the command table. Synchronous ones return their answer;
// asynchronous ones are coroutines on the runtime. Each extracts its own
// arguments first, so an argument error is answered before any work.
// The files: session_commands, settings_commands, connection_commands,
// overlay_commands, update_commands and misc_commands.cpp.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "commands/call.hpp"
#include "commands/command_deps.hpp"

namespace qv::commands::body {

using Async = boost::asio::awaitable<CommandResult>;

// Session and window commands.
Async start_recording(CommandDeps& d, Call call);
Async stop_recording(CommandDeps& d, Call call);
CommandResult reset_recording_state(CommandDeps& d, const Call& call);
CommandResult get_app_state(CommandDeps& d, const Call& call);
Async show_main_window(CommandDeps& d, Call call);
Async update_auth_state(CommandDeps& d, Call call);

// Settings commands.
Async set_hotkey(CommandDeps& d, Call call);
CommandResult get_settings(CommandDeps& d, const Call& call);
CommandResult update_settings(CommandDeps& d, const Call& call);
CommandResult set_audio_device(CommandDeps& d, const Call& call);
CommandResult update_mic_preferences(CommandDeps& d, const Call& call);

// Connection and device commands.
Async get_audio_devices(CommandDeps& d, Call call);
Async get_mic_config(CommandDeps& d, Call call);
Async check_microphone_available(CommandDeps& d, Call call);
Async test_websocket_connection(CommandDeps& d, Call call);
Async connect_websocket(CommandDeps& d, Call call);
Async disconnect_websocket(CommandDeps& d, Call call);
CommandResult respond_device_remember(CommandDeps& d, const Call& call);

// Sign-in: the loopback server that receives the browser's callback.
Async start_auth_callback_server(CommandDeps& d, Call call);

// Overlay commands.
Async show_overlay(CommandDeps& d, Call call);
Async hide_overlay(CommandDeps& d, Call call);
Async ensure_overlay_visible(CommandDeps& d, Call call);
Async set_overlay_interactive(CommandDeps& d, Call call);
Async fly_overlay_to_cursor(CommandDeps& d, Call call);
Async process_selected_text(CommandDeps& d, Call call);

// Small commands. The accessibility checks, the touchpad check, inject_text
// and get_caret_position block on the desktop, so they run on the blocking pool.
CommandResult check_accessibility_permission(CommandDeps& d, const Call& call);
CommandResult request_accessibility_permission(CommandDeps& d, const Call& call);
// "available", or why the touchpad trigger cannot work here: "no_touchpad",
// "no_access" (device files not readable), "failed".
CommandResult check_touchpad_access(CommandDeps& d, const Call& call);
CommandResult inject_text(CommandDeps& d, const Call& call);
CommandResult set_launch_at_login(CommandDeps& d, const Call& call);
CommandResult get_launch_at_login(CommandDeps& d, const Call& call);
CommandResult log_frontend(CommandDeps& d, const Call& call);
CommandResult get_backend_url(CommandDeps& d, const Call& call);
CommandResult get_caret_position(CommandDeps& d, const Call& call);

// Update commands (update_commands.cpp). The check and the download block
// on the network, so they run on the blocking pool; restart_app is refused to
// every window but the main one.
CommandResult check_for_update(CommandDeps& d, const Call& call);
CommandResult download_and_install_update(CommandDeps& d, const Call& call);
CommandResult restart_app(CommandDeps& d, const Call& call);
CommandResult get_update_device_id(CommandDeps& d, const Call& call);

// The managed state, or the bridge's error for unmanaged state.
std::expected<state::AppState*, std::string> app_state(CommandDeps& d, const Call& call);

}  // namespace qv::commands::body
