// get_settings, update_settings, update_mic_preferences, set_audio_device,
// set_hotkey. Every writer holds the settings-write lock from reading the
// record to saving it, so two changes at once lose neither.
#include <array>
#include <optional>

#include <fmt/format.h>

#include "commands/command_args.hpp"
#include "commands/command_bodies.hpp"
#include "commands/thread_hops.hpp"
#include "config/settings_decode.hpp"
#include "config/settings_encode.hpp"
#include "config/settings_file.hpp"
#include "config/settings_ops.hpp"
#include "core/log/log.hpp"
#include "hotkey/hotkey.hpp"

namespace qv::commands::body {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::commands";

CommandResult fail(std::string_view text) { return std::unexpected(std::string(text)); }

// The recording, translate and polish shortcuts of a record.
struct Shortcuts {
  std::optional<std::string> recording, translate, polish;
  bool operator==(const Shortcuts&) const = default;
};

Shortcuts shortcuts_of(const config::Settings& s) {
  return {config::keyboard_trigger_hotkey(s), s.translate_hotkey, s.polish_hotkey};
}

bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

void unregister_all(platform::Shell& shell) {
  if (auto r = shell.shortcuts().unregister_all(); !r)
    QV_WARN(kTarget, "Failed to unregister existing shortcuts: {}", r.error());
}

void register_logged(platform::Shell& shell, const std::optional<std::string>& text, std::string_view what) {
  if (!present(text)) return;
  if (auto r = hotkey::register_shortcut(shell.shortcuts(), *text); !r)
    QV_ERROR(kTarget, "Failed to register {} hotkey '{}': {}", what, *text, r.error());
}

// Main thread: every shortcut of the application replaced by `s`'s.
void register_shortcuts(platform::Shell& shell, const Shortcuts& s) {
  unregister_all(shell);
  register_logged(shell, s.recording, "recording");
  register_logged(shell, s.translate, "translate");
  register_logged(shell, s.polish, "polish");
}

bool gesture_trigger_on(const config::Settings& s) {
  return s.voice_input_trigger.mouse != config::MouseTrigger::Disabled ||
         s.voice_input_trigger.touchpad != config::TouchpadTrigger::Disabled;
}

CommandResult saved(CommandDeps& d, const config::Settings& s) {
  if (auto r = config::save_settings(s, d.paths); !r) return fail(r.error());
  return Answer(nullptr);
}

std::string debug_form(const std::optional<std::string>& s) { return s ? fmt::format("\"{}\"", *s) : "None"; }

}  // namespace

CommandResult get_settings(CommandDeps& d, const Call& call) {
  auto app = app_state(d, call);
  if (!app) return fail(app.error());
  return config::settings_to_json((*app)->read_settings());
}

CommandResult update_settings(CommandDeps& d, const Call& call) {
  ArgReader args(call);
  auto value = args.value("settings");
  if (!value) return fail(value.error());
  auto record = config::decode_settings(*value);
  if (!record) return fail(args.invalid("settings", record.error()));
  auto app = app_state(d, call);
  if (!app) return fail(app.error());
  state::AppState& a = **app;

  std::lock_guard write(d.settings_write);
  config::sync_keyboard_hotkey(*record);
  const Shortcuts before = shortcuts_of(a.read_settings());
  const Shortcuts after = shortcuts_of(*record);
  a.store_settings(*record);
  if (d.set_input_trigger_activity) d.set_input_trigger_activity(gesture_trigger_on(*record));
  a.active_injection_method.set(a.read_settings().injection_method);
  if (before != after) {
    QV_INFO(kTarget, "Hotkey(s) changed, re-registering all shortcuts...");
    register_shortcuts(d.shell, after);
  }
  auto r = saved(d, *record);
  if (r) QV_INFO(kTarget, "Settings updated and saved");
  return r;
}

CommandResult update_mic_preferences(CommandDeps& d, const Call& call) {
  ArgReader args(call);
  auto value = args.value("preferences");
  if (!value) return fail(value.error());
  auto list = config::decode_mic_preferences(*value);
  if (!list) return fail(args.invalid("preferences", list.error()));
  auto app = app_state(d, call);
  if (!app) return fail(app.error());

  std::lock_guard write(d.settings_write);
  config::Settings s = (*app)->read_settings();
  s.mic_preferences = std::move(*list);
  s.audio_device_id.reset();
  (*app)->store_settings(s);
  auto r = saved(d, s);
  if (r) QV_INFO(kTarget, "Mic preferences updated: {} entries", s.mic_preferences.size());
  return r;
}

CommandResult set_audio_device(CommandDeps& d, const Call& call) {
  auto device = ArgReader(call).optional_text("deviceId");
  if (!device) return fail(device.error());
  auto app = app_state(d, call);
  if (!app) return fail(app.error());

  std::lock_guard write(d.settings_write);
  config::Settings s = (*app)->read_settings();
  s.audio_device_id = *device;
  (*app)->store_settings(s);
  auto r = saved(d, s);
  if (r) QV_INFO(kTarget, "Audio device updated and saved: preferred_device={}", debug_form(*device));
  return r;
}

namespace {

// Main thread. The new hotkey replaces the recording shortcut; the translate
// and polish shortcuts stay registered. When the new one cannot be
// registered, the shortcuts and the record stay as they were.
CommandResult apply_hotkey(CommandDeps& d, state::AppState& a, const std::string& hotkey) {
  std::lock_guard write(d.settings_write);
  const config::Settings old = a.read_settings();
  unregister_all(d.shell);
  if (auto r = hotkey::register_shortcut(d.shell.shortcuts(), hotkey); !r) {
    QV_ERROR(kTarget, "Failed to register new hotkey: {}", r.error());
    register_shortcuts(d.shell, shortcuts_of(old));
    return fail(fmt::format("Failed to register hotkey: {}", r.error()));
  }
  config::Settings s = old;
  s.hotkey = hotkey;
  s.voice_input_trigger.keyboard.mode = config::KeyboardTriggerMode::Hotkey;
  s.voice_input_trigger.keyboard.hotkey = hotkey;
  a.store_settings(s);
  register_logged(d.shell, s.translate_hotkey, "translate");
  register_logged(d.shell, s.polish_hotkey, "polish");
  QV_INFO(kTarget, "Hotkey updated and registered: {}", hotkey);
  return Answer(nullptr);
}

}  // namespace

Async set_hotkey(CommandDeps& d, Call call) {
  auto hotkey = ArgReader(call).text("hotkey");
  if (!hotkey) co_return fail(hotkey.error());
  auto app = app_state(d, call);
  if (!app) co_return fail(app.error());
  QV_INFO(kTarget, "Setting new hotkey: {}", *hotkey);
  // Shortcuts belong to the main thread.
  // Built before the await: temporaries inside an awaited expression are
  // destroyed twice by this compiler.
  auto apply = [&d, a = *app, text = *hotkey] { return apply_hotkey(d, *a, text); };
  CommandResult dropped = std::unexpected(std::string(kNoAnswer));
  auto task = on_main_thread<CommandResult>(d.shell, std::move(apply), std::move(dropped));
  auto r = co_await std::move(task);
  co_return r;
}

}  // namespace qv::commands::body
