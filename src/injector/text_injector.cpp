#include "injector/text_injector.hpp"

#include <exception>

#include "config/settings_enums.hpp"
#include "core/log/log.hpp"
#include "core/text/utf8.hpp"

namespace qv::injector {
namespace {
constexpr const char* kTarget = "murmelin_lib::injector";
}

InjectionMethod resolve_injection_method(InjectionMethod method) {
  return method == InjectionMethod::Auto ? InjectionMethod::KeyboardSimulation : method;
}

std::string_view injection_method_name(InjectionMethod method) { return config::enum_name(method); }

std::vector<std::u32string> keyboard_chunks(std::u32string_view text, std::size_t max_units) {
  std::vector<std::u32string> chunks;
  std::u32string current;
  std::size_t units = 0;
  for (char32_t c : text) {
    const std::size_t n = text::utf16_units(c);
    if (units + n > max_units && !current.empty()) {
      chunks.push_back(std::move(current));
      current.clear();
      units = 0;
    }
    current.push_back(c);
    units += n;
  }
  if (!current.empty()) chunks.push_back(std::move(current));
  return chunks;
}

std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

LandingVerdict landing_verdict(const std::optional<std::string>& field, std::string_view inserted,
                               const std::optional<std::string>& before) {
  if (inserted.empty()) return LandingVerdict::Landed;
  if (!field) return LandingVerdict::Unverifiable;
  const auto f = normalize_line_ends(*field);
  const auto t = normalize_line_ends(inserted);
  if (f.find(t) == std::string::npos) return LandingVerdict::NotLanded;
  if (before && normalize_line_ends(*before) == f) return LandingVerdict::NotLanded;
  return LandingVerdict::Landed;
}

// The means is read under the lock and the typing happens after it: a
// settings change (on the GTK thread) must not wait seconds for the typing.
InjectionMethod TextInjector::current_method() {
  InjectionMethod held = InjectionMethod::Auto;
  method_.with_read_lock([&](InjectionMethod m) { held = m; });
  return held;
}

Result<void> TextInjector::inject_at_cursor(std::string_view text) {
  if (text.empty()) return {};
  const InjectionMethod held = current_method();
  const auto resolved = resolve_injection_method(held);
  QV_INFO(kTarget, "Injecting text at cursor ({} chars) using {} (resolved: {})", text.size(),
          injection_method_name(held), injection_method_name(resolved));
  switch (resolved) {
    case InjectionMethod::Accessibility: return inject_at_cursor_via_ax(text);
    case InjectionMethod::Clipboard: return inject_text_clipboard(text);
    default: return inject_text_keyboard(text);
  }
}

Result<void> TextInjector::inject_text(std::string_view text) {
  if (text.empty()) return {};
  const InjectionMethod held = current_method();
  const auto resolved = resolve_injection_method(held);
  QV_INFO(kTarget, "Injecting text ({} chars) using {} (resolved: {})", text.size(), injection_method_name(held),
          injection_method_name(resolved));
  switch (resolved) {
    case InjectionMethod::Accessibility:
      if (!p_.accessibility.is_trusted()) return fail(InjectionError::accessibility_denied());
      try {
        return inject_text_accessibility(text);
      } catch (const std::exception&) {
        QV_WARN(kTarget, "Caught ObjC exception in inject_text_accessibility — falling back to keyboard");
        return inject_text_keyboard(text);
      }
    case InjectionMethod::Clipboard: return inject_text_clipboard(text);
    default: return inject_text_keyboard(text);
  }
}

Result<void> TextInjector::inject_at_cursor_via_ax(std::string_view text) {
  if (text.empty()) return {};
  if (!p_.accessibility.is_trusted()) return fail(InjectionError::accessibility_denied());
  try {
    if (!p_.accessibility.system_element_available())
      return fail(InjectionError::inject_failed("Failed to create system-wide AX element"));
    auto focused = p_.accessibility.system_focused();
    if (!focused || !*focused) {
      const int code = focused ? platform::kAxNoValue : focused.error();
      return fail(InjectionError::inject_failed(fmt::format("No focused element (AXError={})", code)));
    }
    if (int code = (*focused)->set_selected_text(text); code != 0)
      return fail(InjectionError::inject_failed(fmt::format("AXSelectedText set failed (AXError={})", code)));
    QV_INFO(kTarget, "Text inserted at cursor via AXSelectedText ({} chars)", text.size());
    return {};
  } catch (const std::exception&) {
    QV_WARN(kTarget, "ObjC exception in inject_at_cursor_via_ax");
    return fail(InjectionError::inject_failed("ObjC exception during AX text insertion"));
  }
}

Result<void> TextInjector::inject_text_accessibility(std::string_view text) {
  if (!p_.accessibility.system_element_available())
    return fail(InjectionError::inject_failed("Failed to create system-wide element"));
  auto focused = p_.accessibility.system_focused();
  if (!focused || !*focused) {
    const int code = focused ? platform::kAxNoValue : focused.error();
    QV_WARN(kTarget, "No focused input element via Accessibility (AX error={}), falling back to keyboard simulation",
            code);
    return inject_text_keyboard(text);
  }
  if (int code = (*focused)->set_value(text); code != 0) {
    QV_WARN(kTarget, "AXUIElementSetAttributeValue failed ({}), falling back to keyboard", code);
    return inject_text_keyboard(text);
  }
  QV_INFO(kTarget, "Text injected via Accessibility API");
  return {};
}

Result<void> TextInjector::inject_text_keyboard(std::string_view text) {
  const auto cps = text::decode_utf8(text);
  if (cps.empty()) return {};
  const auto chunks = keyboard_chunks(cps);
  const bool pause = text::utf16_length(cps) > kKeyChunkUnits;
  for (const auto& chunk : chunks) {
    if (!p_.keys.unicode_key_down(chunk))
      return fail(InjectionError::inject_failed("Failed to create CGEvent for keyboard injection"));
    p_.keys.unicode_key_up();
    if (pause) p_.clock.sleep_ms(kKeyChunkPauseMs);
  }
  QV_INFO(kTarget, "Text injected via keyboard simulation ({} UTF-16 units)", text::utf16_length(cps));
  return {};
}

LandingVerdict TextInjector::verify_injection_landed(std::string_view text, const std::optional<std::string>& before) {
  if (text.empty()) return LandingVerdict::Landed;
  if (!p_.accessibility.is_trusted()) return LandingVerdict::Unverifiable;
  try {
    return landing_verdict(focus_.ax_snapshot(), text, before);
  } catch (const std::exception&) {
    QV_WARN(kTarget, "ObjC exception in verify_injection_landed — treating as unverifiable");
    return LandingVerdict::Unverifiable;
  }
}

}  // namespace qv::injector
