#include "config/text.hpp"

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
