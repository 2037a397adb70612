#include "session/recording_shortcut.hpp"

#include "core/log/log.hpp"
#include "hotkey/hotkey.hpp"
#include "session/recording_toggle.hpp"

namespace qv::session {
namespace {

constexpr std::string_view kTarget = "murmelin_lib";

bool matches(const std::optional<std::string>& text, const platform::Shortcut& pressed) {
  if (!text || text->empty()) return false;
  auto parsed = hotkey::parse_hotkey(*text);
  return parsed && *parsed == pressed;
}

}  // namespace

ShortcutKind classify_shortcut(const config::Settings& s, const platform::Shortcut& pressed) {
  if (matches(s.translate_hotkey, pressed)) return ShortcutKind::Translate;
  if (matches(s.polish_hotkey, pressed)) return ShortcutKind::Polish;
  return ShortcutKind::Recording;
}

void on_global_shortcut(ShortcutDeps& d, const platform::Shortcut& shortcut, platform::ShortcutState state) {
  const bool pressed = state == platform::ShortcutState::Pressed;
  QV_DEBUG(kTarget, "Global shortcut event: {} {}", shortcut.describe(), pressed ? "Pressed" : "Released");
  if (!pressed) return;
  switch (classify_shortcut(d.app.read_settings(), shortcut)) {
    case ShortcutKind::Translate:
      QV_INFO(kTarget, "Translate hotkey pressed: {}", shortcut.describe());
      d.events.emit("hotkey_translate", nullptr);
      return;
    case ShortcutKind::Polish:
      QV_INFO(kTarget, "Polish hotkey pressed: {}", shortcut.describe());
      d.events.emit("hotkey_polish", nullptr);
      return;
    case ShortcutKind::Recording: break;
  }
  QV_INFO(kTarget, "Global hotkey pressed: {}, recording={}", shortcut.describe(), d.app.is_recording_active());
  d.spawn([&d] { return recording_trigger_task(d, kKeyboardHotkeyLabel); });
}

boost::asio::awaitable<void> recording_trigger_task(ShortcutDeps& d, std::string label) {
  const auto state = d.app.get_recording_state();
  const ToggleAction action = decide_toggle(d.app.is_signed_in(), state);
  std::expected<void, std::string> outcome;
  switch (action) {
    case ToggleAction::ShowLoginTip:
      QV_INFO(kTarget, "Recording trigger ignored from {}: user not signed in, showing login tip", label);
      d.events.emit("show_login_tip", nullptr);
      d.show_main_window();
      co_return;
    case ToggleAction::Start:
      QV_INFO(kTarget, "Starting recording via {}", label);
      outcome = co_await d.start_recording();
      break;
    case ToggleAction::Stop:
      QV_INFO(kTarget, "Stopping recording via {}", label);
      (void)co_await d.stop_recording();
      break;
    case ToggleAction::Ignore:
      QV_INFO(kTarget, "Recording trigger from {} ignored: current state is {}", label, state::to_string(state));
      co_return;
  }
  if (!outcome) {
    QV_ERROR(kTarget, "Recording trigger handling failed via {}: {}", label, outcome.error());
    d.app.set_error(outcome.error());
    d.events.emit("error", nlohmann::ordered_json{{"message", outcome.error()}});
  }
}

}  // namespace qv::session
