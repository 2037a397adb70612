// Small text helpers shared by the settings and environment readers.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace qv::config {

// Trims Unicode white space (ASCII blanks and controls \t\n\v\f\r, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) from both ends,
// or from the end only. Input need not be valid UTF-8.
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);

// Lower-cases ASCII letters only; other bytes are kept.
std::string ascii_lower(std::string_view s);

// True when `s` is empty after `trim`.
inline bool is_blank(std::string_view s) { return trim(s).empty(); }

}  // namespace qv::config
