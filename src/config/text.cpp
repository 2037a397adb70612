#include "config/text.hpp"

#include <array>

namespace qv::config {
namespace {

// Length of the white-space character that starts at s[i], or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0d)) return 1;
  if (b == 0xc2 && i + 1 < s.size()) {
    const auto c = static_cast<unsigned char>(s[i + 1]);
    return (c == 0x85 || c == 0xa0) ? 2 : 0;
  }
  if ((b == 0xe1 || b == 0xe2 || b == 0xe3) && i + 2 < s.size()) {
    const auto c = static_cast<unsigned char>(s[i + 1]);
    const auto d = static_cast<unsigned char>(s[i + 2]);
    if (b == 0xe1) return (c == 0x9a && d == 0x80) ? 3 : 0;                          // U+1680
    if (b == 0xe3) return (c == 0x80 && d == 0x80) ? 3 : 0;                          // U+3000
    if (c == 0x80 && (d <= 0x8a || d == 0xa8 || d == 0xa9 || d == 0xaf)) return 3;  // U+2000.., U+2028/9, U+202F
    if (c == 0x81 && d == 0x9f) return 3;                                            // U+205F
  }
  return 0;
}

// Length of the white-space character that ends just before s[end], or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    if (space_at(s, end - len) == len) return len;
  }
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    char32_t cp;
    if ((b & 0xe0) == 0xc0) {
      n = 1;
      cp = b & 0x1f;
    } else if ((b & 0xf0) == 0xe0) {
      n = 2;
      cp = b & 0x0f;
    } else if ((b & 0xf8) == 0xf0) {
      n = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3f);
    }
    static constexpr std::array<char32_t, 4> kMin{0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n + 1;
  }
  return true;
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = space_before(s, s.size());
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = space_at(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  return trim_end(s);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace qv::config
