#include "commands/dispatcher.hpp"

#include <array>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>

#include "commands/command_bodies.hpp"
#include "core/log/log.hpp"

namespace qv::commands {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::commands";

using SyncBody = CommandResult (*)(CommandDeps&, const Call&);
using AsyncBody = body::Async (*)(CommandDeps&, Call);

struct Row {
  CommandInfo info;
  SyncBody sync = nullptr;
  AsyncBody async = nullptr;
};

constexpr Row sync(std::string_view name, SyncBody b) { return {{name, Kind::Sync}, b, nullptr}; }
constexpr Row blocking(std::string_view name, SyncBody b) { return {{name, Kind::Blocking}, b, nullptr}; }
constexpr Row async(std::string_view name, AsyncBody b) { return {{name, Kind::Async}, nullptr, b}; }

// Match order; the first equal name wins.
const std::array<Row, 38> kRows = {
    async("start_recording", body::start_recording),
    async("stop_recording", body::stop_recording),
    sync("reset_recording_state", body::reset_recording_state),
    sync("get_app_state", body::get_app_state),
    async("set_hotkey", body::set_hotkey),
    sync("get_settings", body::get_settings),
    sync("update_settings", body::update_settings),
    blocking("check_accessibility_permission", body::check_accessibility_permission),
    blocking("request_accessibility_permission", body::request_accessibility_permission),
    blocking("check_touchpad_access", body::check_touchpad_access),
    async("get_audio_devices", body::get_audio_devices),
    sync("set_audio_device", body::set_audio_device),
    async("get_mic_config", body::get_mic_config),
    sync("update_mic_preferences", body::update_mic_preferences),
    async("check_microphone_available", body::check_microphone_available),
    async("test_websocket_connection", body::test_websocket_connection),
    async("connect_websocket", body::connect_websocket),
    async("disconnect_websocket", body::disconnect_websocket),
    blocking("inject_text", body::inject_text),
    sync("set_launch_at_login", body::set_launch_at_login),
    sync("get_launch_at_login", body::get_launch_at_login),
    async("show_overlay", body::show_overlay),
    async("hide_overlay", body::hide_overlay),
    async("ensure_overlay_visible", body::ensure_overlay_visible),
    async("set_overlay_interactive", body::set_overlay_interactive),
    sync("log_frontend", body::log_frontend),
    sync("get_backend_url", body::get_backend_url),
    async("show_main_window", body::show_main_window),
    async("update_auth_state", body::update_auth_state),
    async("fly_overlay_to_cursor", body::fly_overlay_to_cursor),
    blocking("get_caret_position", body::get_caret_position),
    async("start_auth_callback_server", body::start_auth_callback_server),
    async("process_selected_text", body::process_selected_text),
    sync("respond_device_remember", body::respond_device_remember),
    blocking("check_for_update", body::check_for_update),
    blocking("download_and_install_update", body::download_and_install_update),
    sync("restart_app", body::restart_app),
    sync("get_update_device_id", body::get_update_device_id),
};

const std::array<CommandInfo, 38> kInfos = [] {
  std::array<CommandInfo, 38> out{};
  for (std::size_t i = 0; i < kRows.size(); ++i) out[i] = kRows[i].info;
  return out;
}();

const Row* find_row(std::string_view name) {
  for (const auto& row : kRows)
    if (row.info.name.size() == name.size() && row.info.name == name) return &row;
  return nullptr;
}

std::string escaped_text(const Call& call, const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return fmt::format("command {} failed: {}", call.name, x.what());
  } catch (...) {
    return fmt::format("command {} failed", call.name);
  }
}

// A body that throws answers the failure instead of leaving the page waiting.
CommandResult run_sync(CommandDeps& d, SyncBody b, const Call& call) {
  try {
    return b(d, call);
  } catch (...) {
    auto text = escaped_text(call, std::current_exception());
    QV_ERROR(kTarget, "{}", text);
    return std::unexpected(text);
  }
}

boost::asio::awaitable<void> run_async(CommandDeps& d, AsyncBody b, Call call, Reply reply) {
  CommandResult result;
  std::exception_ptr escaped;
  try {
    result = co_await b(d, call);
  } catch (...) {
    escaped = std::current_exception();
  }
  if (escaped) {
    result = std::unexpected(escaped_text(call, escaped));
    QV_ERROR(kTarget, "{}", result.error());
  }
  reply(std::move(result));
}

}  // namespace

std::span<const CommandInfo> command_table() { return kInfos; }

bool Dispatcher::invoke_handler(Call call, Reply::Sink answer) {
  const Row* row = find_row(call.name);
  if (!row) return false;
  if (row->info.kind == Kind::Sync) {
    answer(run_sync(deps_, row->sync, call));
    return true;
  }
  // Answers from other threads go back to the main thread.
  Reply reply([&shell = deps_.shell, answer = std::move(answer)](CommandResult r) {
    shell.post([answer, r = std::move(r)]() mutable { answer(std::move(r)); });
  });
  if (row->info.kind == Kind::Blocking) {
    auto job = std::make_shared<std::pair<Call, Reply>>(std::move(call), std::move(reply));
    deps_.run_blocking([&d = deps_, b = row->sync, job] { job->second(run_sync(d, b, job->first)); });
    return true;
  }
  boost::asio::co_spawn(deps_.executor, run_async(deps_, row->async, std::move(call), std::move(reply)),
                        boost::asio::detached);
  return true;
}

}  // namespace qv::commands
