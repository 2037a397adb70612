// Small UTF-8 helpers: the desktop speaks code points, the logs and the
// service speak UTF-8 bytes. The one validator of the program. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::text {

bool is_valid_utf8(std::string_view bytes);
// Invalid sequences decode as U+FFFD, one per bad byte.
std::u32string decode_utf8(std::string_view bytes);
std::string encode_utf8(std::u32string_view text);
// `bytes` with every invalid sequence replaced by U+FFFD (one per bad byte),
// so that it can go wherever valid UTF-8 is required (JSON, the page).
inline std::string valid_utf8(std::string_view bytes) { return encode_utf8(decode_utf8(bytes)); }
// Number of UTF-16 code units the code point needs (1 or 2).
inline std::size_t utf16_units(char32_t c) { return c >= 0x10000 ? 2 : 1; }
std::size_t utf16_length(std::u32string_view text);
// True when `pos` (a byte index) does not fall inside a multi-byte character.
inline bool is_char_boundary(std::string_view s, std::size_t pos) {
  return pos >= s.size() || (static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80;
}
// The longest prefix of at most `max_bytes` bytes that does not end inside a
// character. Allocates nothing (the crash breadcrumbs use it).
inline std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t cut = max_bytes;
  while (cut > 0 && !is_char_boundary(s, cut)) --cut;
  return s.substr(0, cut);
}

}  // namespace qv::text
