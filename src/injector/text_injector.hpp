// Puts text into the focused input field of another application, by the
// accessibility interface, by clipboard paste or by synthesized key events.
//
// Every call runs on the caller's thread and blocks it until the text has
// been posted. The object keeps no state of its own beyond its collaborators,
// so calls from several threads may overlap.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "core/errors/app_error.hpp"
#include "desktop/focus_queries.hpp"
#include "injector/clipboard_paste.hpp"
#include "platform/desktop_ports.hpp"

namespace qv::injector {

using config::InjectionMethod;

enum class LandingVerdict { Landed, NotLanded, Unverifiable };

inline constexpr std::size_t kKeyChunkUnits = 16;
inline constexpr int64_t kKeyChunkPauseMs = 5;

// Auto types by key events; every other choice is used as it is.
InjectionMethod resolve_injection_method(InjectionMethod method);
std::string_view injection_method_name(InjectionMethod method);

// Splits text into runs of at most `max_units` UTF-16 units, never inside a
// code point (an emoji's surrogate pair stays in one run).
std::vector<std::u32string> keyboard_chunks(std::u32string_view text, std::size_t max_units = kKeyChunkUnits);
// CR LF to LF, then lone CR to LF.
std::string normalize_line_ends(std::string_view text);
// Whether `inserted` shows in `field` (and `field` changed from `before`).
LandingVerdict landing_verdict(const std::optional<std::string>& field, std::string_view inserted,
                               const std::optional<std::string>& before);

// The shared choice of means. `with_read_lock` calls `fn` with the current
// value while holding the read lock, so a writer waits until `fn` returns;
// the injector only reads the value there and types after.
class InjectionMethodSource {
 public:
  virtual ~InjectionMethodSource() = default;
  virtual void with_read_lock(const std::function<void(InjectionMethod)>& fn) = 0;
};

class TextInjector {
 public:
  TextInjector(platform::DesktopPorts ports, desktop::FocusQueries& focus, ClipboardPaster& paster,
               InjectionMethodSource& method)
      : p_(ports), focus_(focus), paster_(paster), method_(method) {}

  // The stop pipeline's entry: the held means, no fallback between means.
  Result<void> inject_at_cursor(std::string_view text);
  // The command's entry: Accessibility replaces the field's value and falls
  // back to key events when that cannot be done.
  Result<void> inject_text(std::string_view text);
  // Inserts at the caret, replacing only the selection.
  Result<void> inject_at_cursor_via_ax(std::string_view text);
  Result<void> inject_text_accessibility(std::string_view text);
  Result<void> inject_text_keyboard(std::string_view text);
  Result<void> inject_text_clipboard(std::string_view text) { return paster_.inject_text_clipboard(text); }
  LandingVerdict verify_injection_landed(std::string_view text, const std::optional<std::string>& before);

 private:
  Result<void> inject_text_accessibility_unguarded(std::string_view text);
  InjectionMethod current_method();

  platform::DesktopPorts p_;
  desktop::FocusQueries& focus_;
  ClipboardPaster& paster_;
  InjectionMethodSource& method_;
};

}  // namespace qv::injector
