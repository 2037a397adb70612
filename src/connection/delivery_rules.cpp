#include "connection/delivery_rules.hpp"

#include "core/text/utf8.hpp"

namespace qv::connection {

std::string_view verdict_text(DeliveryVerdict v) {
  switch (v) {
    case DeliveryVerdict::Landed: return "Some(true)";
    case DeliveryVerdict::NotLanded: return "Some(false)";
    case DeliveryVerdict::Unknown: break;
  }
  return "None";
}

CheckStep after_check(DeliveryVerdict current, injector::LandingVerdict answer, std::optional<std::int64_t> before,
                      std::optional<std::int64_t> after, std::size_t n) {
  switch (answer) {
    case injector::LandingVerdict::Landed: return {DeliveryVerdict::Landed, true};
    case injector::LandingVerdict::NotLanded: return {DeliveryVerdict::NotLanded, false};
    case injector::LandingVerdict::Unverifiable: break;
  }
  if (before && after && *after > *before && static_cast<std::size_t>(*after - *before) >= n)
    return {DeliveryVerdict::Landed, true};
  return {current, false};
}

bool should_salvage(const DeliveryFacts& f) {
  return f.focus == desktop::InputDetection::Detected && (!f.ax_ok || f.verdict == DeliveryVerdict::NotLanded);
}

bool needs_copy_fallback(const DeliveryFacts& f) {
  if (f.verdict == DeliveryVerdict::Landed || f.pasted) return false;
  const bool undecided_in_input = f.ax_ok && f.verdict == DeliveryVerdict::Unknown &&
                                  f.focus == desktop::InputDetection::Detected;
  return !undecided_in_input;
}

std::string clean_pushed_text(std::string_view text) {
  const std::u32string in = text::decode_utf8(injector::normalize_line_ends(text));
  std::u32string out;
  out.reserve(in.size());
  for (char32_t c : in) {
    const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
    if (!control || c == U'\n' || c == U'\t') out.push_back(c);
  }
  return text::encode_utf8(out);
}

}  // namespace qv::connection
