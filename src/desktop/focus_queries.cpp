#include "desktop/focus_queries.hpp"

#include <exception>

#include "core/log/log.hpp"
#include "core/text/ascii.hpp"
#include "core/text/utf8.hpp"

namespace qv::desktop {
namespace {

constexpr const char* kTarget = "murmelin_lib::desktop";

std::size_t char_count(std::string_view s) { return text::decode_utf8(s).size(); }

bool is_text_input_role(platform::RoleKind k) {
  using platform::RoleKind;
  return k == RoleKind::TextField || k == RoleKind::TextArea || k == RoleKind::SearchField ||
         k == RoleKind::ComboBox;
}

}  // namespace

std::string_view input_detection_name(InputDetection d) {
  switch (d) {
    case InputDetection::Detected: return "Detected";
    case InputDetection::NotDetected: return "NotDetected";
    case InputDetection::Unknown: return "Unknown";
  }
  return "Unknown";
}

std::string cut_input_context(std::string_view text) {
  if (text.size() <= kInputContextBytes) return std::string(text);
  std::size_t cut = text.size() - kInputContextBytes;
  while (cut < text.size() && !text::is_char_boundary(text, cut)) ++cut;
  return "..." + std::string(text.substr(cut));
}

std::optional<platform::Rect> screen_containing(const std::vector<platform::Rect>& screens,
                                                platform::Point p) {
  for (const auto& s : screens) {
    if (s.x <= p.x && p.x < s.x + s.width && s.y <= p.y && p.y < s.y + s.height) return s;
  }
  return std::nullopt;
}

std::optional<int32_t> FocusQueries::frontmost_pid_from_workspace() {
  auto pid = p_.frontmost.frontmost_pid();
  if (!pid || *pid <= 0) return std::nullopt;
  return pid;
}

std::optional<int32_t> FocusQueries::get_frontmost_app_pid() {
  if (auto pid = frontmost_pid_from_workspace()) {
    QV_INFO(kTarget, "Frontmost app PID: {}", *pid);
    return pid;
  }
  auto answer = p_.frontmost.query_frontmost_pid_tool();
  if (!answer.started) return std::nullopt;
  if (answer.exit_code != 0) {
    QV_WARN(kTarget, "Failed to get frontmost app PID via {}", answer.tool);
    return std::nullopt;
  }
  if (!text::is_valid_utf8(answer.output)) return std::nullopt;
  auto pid = platform::parse_pid_text(answer.output);
  if (pid) QV_INFO(kTarget, "Frontmost app PID: {}", *pid);
  return pid;
}

std::optional<std::string> FocusQueries::get_frontmost_app_name() {
  std::optional<std::string> name;
  try {
    name = p_.frontmost.frontmost_name();
  } catch (const std::exception&) {
    name.reset();
  }
  if (name) {
    // Window classes are Latin-1 by convention and process names are cut at
    // 15 bytes: neither is sure to be UTF-8, which the log, the service and
    // the page need.
    name = text::valid_utf8(*name);
    QV_INFO(kTarget, "Frontmost app: {}", *name);
    return name;
  }
  auto answer = p_.frontmost.query_frontmost_name_tool();
  if (!answer.started) return std::nullopt;
  if (answer.exit_code != 0) {
    QV_WARN(kTarget, "Failed to get frontmost app name via {}", answer.tool);
    return std::nullopt;
  }
  if (!text::is_valid_utf8(answer.output)) return std::nullopt;
  std::string trimmed(text::trim_ascii(answer.output));
  if (trimmed.empty()) return std::nullopt;
  QV_INFO(kTarget, "Frontmost app: {}", trimmed);
  return trimmed;
}

bool FocusQueries::activate_app_by_pid(int32_t pid) {
  auto outcome = p_.frontmost.activate(pid, kActivateLimitMs);
  switch (outcome.status) {
    case platform::ActivateStatus::Activated:
      QV_INFO(kTarget, "Activate app PID {}: success=true", pid);
      return true;
    case platform::ActivateStatus::TimedOut:
      QV_WARN(kTarget, "Failed to activate app PID {}: {}", pid,
              fmt::format("{} timeout after {}ms", "activate_app_by_pid", kActivateLimitMs));
      return false;
    case platform::ActivateStatus::Failed:
      QV_WARN(kTarget, "Failed to activate app PID {}: {}", pid, outcome.error);
      return false;
  }
  return false;
}

void FocusQueries::enable_manual_accessibility(int32_t pid) {
  auto r = p_.accessibility.set_manual_accessibility(pid);
  if (!r.created) {
    QV_DEBUG(kTarget, "[AXManual] Failed to create AX element for PID={}", pid);
  } else if (r.error != 0) {
    QV_DEBUG(kTarget, "[AXManual] AXManualAccessibility not supported for PID={} (err={})", pid, r.error);
  } else {
    QV_INFO(kTarget, "[AXManual] Enabled AXManualAccessibility for PID={}", pid);
  }
}

std::optional<std::string> FocusQueries::find_text_in_children(platform::AxElement& element, int depth,
                                                               int& budget) {
  if (depth <= 0 || budget <= 0) return std::nullopt;
  --budget;
  auto kids = element.children();
  if (!kids || kids->empty()) return std::nullopt;
  int visited = 0;
  for (auto& child : *kids) {
    if (visited >= kWalkChildrenPerLevel || budget <= 0) break;
    ++visited;
    if (!child) continue;
    --budget;
    if (child->is_secure()) continue;
    auto v = child->value();
    if (v && *v && !(*v)->empty()) return **v;
    if (auto found = find_text_in_children(*child, depth - 1, budget)) return found;
  }
  return std::nullopt;
}

std::optional<ElementText> FocusQueries::read_element_text(platform::AxElement& element) {
  if (element.is_secure()) return std::nullopt;
  auto v = element.value();
  const bool is_string = v && v->has_value();
  if (is_string && !(*v)->empty()) return ElementText{**v, false};
  int budget = kWalkBudget;
  if (auto found = find_text_in_children(element, kWalkDepth, budget)) return ElementText{*found, true};
  if (is_string) return ElementText{std::string(), false};
  return std::nullopt;
}

std::optional<std::string> FocusQueries::read_app_focus(int32_t pid, bool after_wake) {
  auto focused = p_.accessibility.app_focused(pid);
  if (!focused || !*focused) return std::nullopt;
  // A password field is never read, whichever tier reaches it.
  if ((*focused)->is_secure()) return std::nullopt;
  auto got = read_element_text(**focused);
  if (!got) return std::nullopt;
  const char* label = got->by_walk ? (after_wake ? "app_walk_after_wake" : "app_walk")
                                   : (after_wake ? "app_value_after_wake" : "app_value");
  QV_INFO(kTarget, "[ax_snapshot] hit path={} pid={} len={} (empty={})", label, pid, char_count(got->text),
          got->text.empty());
  return std::move(got->text);
}

std::optional<std::string> FocusQueries::ax_snapshot() {
  if (p_.accessibility.system_element_available()) {
    auto focused = p_.accessibility.system_focused();
    if (focused && *focused) {
      if ((*focused)->is_secure()) {
        QV_DEBUG(kTarget, "[ax_snapshot] focused field is secure, not read");
        return std::nullopt;
      }
      if (auto got = read_element_text(**focused)) {
        QV_DEBUG(kTarget, "[ax_snapshot] hit path={} len={} (empty={})",
                 got->by_walk ? "systemwide_walk" : "systemwide_value", char_count(got->text), got->text.empty());
        return std::move(got->text);
      }
    }
  }
  auto pid = frontmost_pid_from_workspace();
  if (!pid) {
    QV_DEBUG(kTarget, "[ax_snapshot] miss: no frontmost pid");
    return std::nullopt;
  }
  if (auto text = read_app_focus(*pid, false)) return text;
  enable_manual_accessibility(*pid);
  p_.clock.sleep_ms(kWakePauseMs);
  if (auto text = read_app_focus(*pid, true)) return text;
  QV_INFO(kTarget, "[ax_snapshot] miss pid={} (all tiers failed)", *pid);
  return std::nullopt;
}

std::optional<std::string> FocusQueries::snapshot_focused_text() {
  if (!p_.accessibility.is_trusted()) return std::nullopt;
  try {
    return ax_snapshot();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<int64_t> FocusQueries::get_caret_offset() {
  if (!p_.accessibility.is_trusted()) return std::nullopt;
  try {
    auto focused = p_.accessibility.system_focused();
    if (!focused || !*focused) return std::nullopt;
    auto range = (*focused)->selected_range();
    if (!range) return std::nullopt;
    return range->location;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> FocusQueries::get_focused_input_context() {
  if (!p_.accessibility.is_trusted()) {
    QV_DEBUG(kTarget, "No accessibility permission, cannot get input context");
    return std::nullopt;
  }
  try {
    auto text = ax_snapshot();
    if (!text || text->empty()) return std::nullopt;
    auto context = cut_input_context(*text);
    QV_INFO(kTarget, "Captured input context: {} chars", context.size());
    return context;
  } catch (const std::exception&) {
    QV_WARN(kTarget, "Caught ObjC exception in get_focused_input_context — skipping context capture");
    return std::nullopt;
  }
}

InputDetection FocusQueries::detect_text_input() {
  if (!p_.accessibility.is_trusted()) {
    QV_INFO(kTarget, "[InputDetect] No accessibility permission → Unknown");
    return InputDetection::Unknown;
  }
  try {
    if (!p_.accessibility.system_element_available()) {
      QV_INFO(kTarget, "[InputDetect] Cannot create system-wide AX element → Unknown");
      return InputDetection::Unknown;
    }
    auto focused = p_.accessibility.system_focused();
    if (!focused || !*focused) {
      QV_INFO(kTarget, "[InputDetect] No focused element (AXError={}) → Unknown",
              focused ? platform::kAxNoValue : focused.error());
      return InputDetection::Unknown;
    }
    auto& el = **focused;
    auto role = el.role();
    const std::string role_name = role ? role->name : std::string("(unknown)");
    auto range = el.selected_range();
    if (range) {
      QV_INFO(kTarget, "[InputDetect] Detected — AXSelectedTextRange present (role={})", role_name);
      return InputDetection::Detected;
    }
    if (role && is_text_input_role(role->kind)) {
      QV_INFO(kTarget, "[InputDetect] Detected — role={} is a text input type", role_name);
      return InputDetection::Detected;
    }
    // A secure field's value is not looked at, not even for its type.
    if (!el.is_secure()) {
      auto v = el.value();
      if (v && v->has_value()) {
        QV_INFO(kTarget, "[InputDetect] Detected — AXValue is string (role={})", role_name);
        return InputDetection::Detected;
      }
    }
    QV_INFO(kTarget, "[InputDetect] NotDetected — role={}, no AXSelectedTextRange (err={}), no string AXValue",
            role_name, range.error());
    return InputDetection::NotDetected;
  } catch (const std::exception&) {
    QV_WARN(kTarget, "[InputDetect] ObjC exception → Unknown");
    return InputDetection::Unknown;
  }
}

std::optional<platform::Point> FocusQueries::get_focused_element_position() {
  if (!p_.accessibility.is_trusted()) {
    QV_DEBUG(kTarget, "No accessibility permission, cannot get element position");
    return std::nullopt;
  }
  try {
    auto focused = p_.accessibility.system_focused();
    if (!focused || !*focused) {
      QV_DEBUG(kTarget, "No focused element found for position detection");
      return std::nullopt;
    }
    auto& el = **focused;
    if (auto range = el.selected_range(); !range) {
      QV_DEBUG(kTarget, "AXSelectedTextRange not available");
    } else if (auto rect = el.bounds_for_range({range->location, 0}); !rect) {
      QV_DEBUG(kTarget, "AXBoundsForRange not supported by this element (result={})", rect.error());
    } else {
      platform::Point caret{rect->x, rect->y + rect->height / 2};
      QV_INFO(kTarget, "Caret position via AXBoundsForRange: ({:.0f}, {:.0f}), caret height: {:.0f}", caret.x, caret.y,
              rect->height);
      return caret;
    }
    auto pos = el.position();
    if (!pos) {
      QV_DEBUG(kTarget, "No AXPosition on focused element");
      return std::nullopt;
    }
    platform::Point point = *pos;
    if (auto size = el.size()) point.x += size->width / 2;
    QV_INFO(kTarget, "Focused element fallback position: ({}, {})", point.x, point.y);
    return point;
  } catch (const std::exception&) {
    QV_WARN(kTarget, "Caught ObjC exception in get_focused_element_position — skipping");
    return std::nullopt;
  }
}

std::optional<platform::Rect> FocusQueries::get_cursor_screen_frame() {
  auto pointer = p_.frontmost.pointer();
  if (!pointer) return std::nullopt;
  auto screens = p_.frontmost.screens();
  if (screens.empty()) return std::nullopt;
  return screen_containing(screens, *pointer);
}

}  // namespace qv::desktop
