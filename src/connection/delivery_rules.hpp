// The decisions of a pushed-text delivery, pure so that tables can test them:
// how a landing check moves the verdict, when the text is offered for copying
// instead, and how pushed text is cleaned before it is typed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/focus_queries.hpp"
#include "injector/text_injector.hpp"

namespace qv::connection {

enum class DeliveryVerdict { Unknown, Landed, NotLanded };

// "Some(true)", "Some(false)", "None", as the delivery's log line shows it.
std::string_view verdict_text(DeliveryVerdict v);

// One check after the accessibility insertion. An unverifiable answer counts
// as landed when the caret moved forward by at least the text's length;
// otherwise it leaves the verdict as it was. `stop`: no further check.
struct CheckStep {
  DeliveryVerdict verdict;
  bool stop;
};
CheckStep after_check(DeliveryVerdict current, injector::LandingVerdict answer, std::optional<std::int64_t> caret_before,
                      std::optional<std::int64_t> caret_after, std::size_t text_chars);

struct DeliveryFacts {
  bool ax_ok = false;
  DeliveryVerdict verdict = DeliveryVerdict::Unknown;
  desktop::InputDetection focus = desktop::InputDetection::Unknown;
  bool pasted = false;  // the clipboard salvage's paste succeeded
};

// The clipboard salvage runs only into a detected text input whose insertion
// failed or was seen not to land (an undecided check is left alone).
bool should_salvage(const DeliveryFacts& f);
// Offered for copying unless it landed, was pasted, or was inserted into a
// detected input whose checks could not tell.
bool needs_copy_fallback(const DeliveryFacts& f);

// Line ends made LF, then every control character other than LF and tab
// removed (C0, DEL and C1): pushed text must not drive the target with
// Enter-like or escape sequences it did not intend.
std::string clean_pushed_text(std::string_view text);

// Pushed texts longer than this are dropped whole.
inline constexpr std::size_t kMaxPushedChars = 10'000;

}  // namespace qv::connection
