// The small commands: accessibility permission, touchpad access, text injection on request,
// launch at login, logging from the pages, the service address, the caret
// position.
#include <fmt/format.h>

#include "commands/command_args.hpp"
#include "commands/command_bodies.hpp"
#include "core/log/log.hpp"
#include "core/text/utf8.hpp"

namespace qv::commands::body {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::commands";
constexpr std::size_t kMaxInjectBytes = 100'000;
// A page's log line stays one line and of a sane size.
constexpr std::size_t kMaxFrontendLogBytes = 4096;

CommandResult fail(std::string_view text) { return std::unexpected(std::string(text)); }

// Cut at a character boundary; the logger keeps it on one line.
std::string one_log_line(std::string_view text) {
  if (text.size() <= kMaxFrontendLogBytes) return std::string(text);
  return std::string(text::utf8_prefix(text, kMaxFrontendLogBytes)) + "…";
}

}  // namespace

CommandResult check_accessibility_permission(CommandDeps& d, const Call&) {
  const bool trusted = d.voice.accessibility_trusted && d.voice.accessibility_trusted();
  QV_INFO(kTarget, "[Accessibility] check_accessibility_permission => {}", trusted);
  return Answer(trusted);
}

// This desktop has no permission prompt: access is there or not (the
// accessibility bus), so asking answers what a check would.
CommandResult request_accessibility_permission(CommandDeps& d, const Call&) {
  return Answer(d.voice.accessibility_trusted && d.voice.accessibility_trusted());
}

CommandResult check_touchpad_access(CommandDeps& d, const Call&) {
  if (!d.voice.touchpad_probe) return fail(kNoVoiceInput);
  auto found = d.voice.touchpad_probe();
  if (found) {
    QV_INFO(kTarget, "[Touchpad] check_touchpad_access => available ({})", *found);
    return Answer("available");
  }
  const auto kind = found.error().kind;
  const char* why = kind == platform::TouchError::NoTouchpad ? "no_touchpad"
                    : kind == platform::TouchError::NoAccess ? "no_access"
                                                              : "failed";
  QV_INFO(kTarget, "[Touchpad] check_touchpad_access => {} ({})", why, found.error().detail);
  return Answer(why);
}

CommandResult inject_text(CommandDeps& d, const Call& call) {
  auto text = ArgReader(call).text("text");
  if (!text) return fail(text.error());
  if (text->size() > kMaxInjectBytes)
    return fail(fmt::format("Text too long for injection ({} bytes, max {})", text->size(), kMaxInjectBytes));
  if (text->empty()) return Answer(nullptr);
  if (!d.voice.inject_text) return fail(kNoVoiceInput);
  if (auto r = d.voice.inject_text(*text); !r) return fail(app_error_to_string(r.error()));
  return Answer(nullptr);
}

CommandResult set_launch_at_login(CommandDeps& d, const Call& call) {
  auto enabled = ArgReader(call).boolean("enabled");
  if (!enabled) return fail(enabled.error());
  auto& autostart = d.shell.autostart();
  if (*enabled) {
    if (auto r = autostart.enable(); !r) return fail(fmt::format("Failed to enable autostart: {}", r.error()));
    QV_INFO(kTarget, "Autostart enabled");
  } else {
    if (auto r = autostart.disable(); !r) return fail(fmt::format("Failed to disable autostart: {}", r.error()));
    QV_INFO(kTarget, "Autostart disabled");
  }
  return Answer(nullptr);
}

CommandResult get_launch_at_login(CommandDeps& d, const Call&) {
  auto r = d.shell.autostart().is_enabled();
  if (!r) return fail(fmt::format("Failed to check autostart: {}", r.error()));
  return Answer(*r);
}

CommandResult log_frontend(CommandDeps&, const Call& call) {
  auto message = ArgReader(call).text("message");
  if (!message) return fail(message.error());
  QV_INFO(kTarget, "[Frontend] {}", one_log_line(*message));
  return Answer(nullptr);
}

CommandResult get_backend_url(CommandDeps& d, const Call&) {
  std::string url = d.api_base_url ? d.api_base_url() : d.built_in_api_base_url;
  QV_INFO(kTarget, "[Config] get_backend_url => {} (build-time: {})", url, d.built_in_api_base_url);
  return Answer(std::move(url));
}

CommandResult get_caret_position(CommandDeps& d, const Call&) {
  std::optional<platform::Point> p;
  if (d.voice.caret_position) p = d.voice.caret_position();
  if (!p) return fail("Could not determine cursor position");
  return Answer::array({p->x, p->y});
}

}  // namespace qv::commands::body
