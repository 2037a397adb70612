#include "session/recording_shortcut.hpp"

#include "core/log/log.hpp"
#include "hotkey/hotkey.hpp"
#include "runtime/timed_wait.hpp"
#include "session/recording_toggle.hpp"

namespace qv::session {
namespace {

constexpr std::string_view kTarget = "murmelin_lib";
// The longest typing a kept press waits for (100,000 characters off the
// layout take minutes); the typing's end is checked this often.
constexpr auto kTypingLimit = std::chrono::minutes(10);
constexpr auto kTypingPoll = std::chrono::milliseconds(20);

bool matches(const std::optional<std::string>& text, const platform::Shortcut& pressed) {
  if (!text || text->empty()) return false;
  auto parsed = hotkey::parse_hotkey(*text);
  return parsed && *parsed == pressed;
}

// The user pressed while the text was typed: the press is theirs and acts
// once the typing has ended. A second press meanwhile would undo the first.
boost::asio::awaitable<void> after_typing(ShortcutDeps& d, std::string label) {
  if (d.press_after_typing.exchange(true)) {
    QV_INFO(kTarget, "Recording trigger from {} during typing: a press already waits for the typing to end", label);
    co_return;
  }
  QV_INFO(kTarget, "Recording trigger from {} during typing: carried out when the typing ends", label);
  auto& clock = d.app.clock();
  const bool ended = co_await runtime::async_poll_until(clock, clock.now_steady() + kTypingLimit, kTypingPoll, [&] {
    return d.app.get_recording_state() != state::RecordingState::Injecting;
  });
  d.press_after_typing = false;
  if (!ended) {
    QV_WARN(kTarget, "Recording trigger from {} dropped: the typing did not end", label);
    co_return;
  }
  co_await recording_trigger_task(d, std::move(label));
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
    case ToggleAction::AfterTyping:
      co_await after_typing(d, std::move(label));
      co_return;
  }
  if (!outcome) {
    QV_ERROR(kTarget, "Recording trigger handling failed via {}: {}", label, outcome.error());
    d.app.set_error(outcome.error());
    d.events.emit("error", nlohmann::ordered_json{{"message", outcome.error()}});
  }
}

}  // namespace qv::session
