#include "state/text_join.hpp"

namespace qv::state {
namespace {

constexpr char32_t kInvalid = 0xFFFD;

// Decodes the code point starting at s[i]; `len` receives its byte length.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return kInvalid;
  char32_t c = b0 & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return kInvalid;
    c = (c << 6) | (b & 0x3F);
  }
  len = n;
  return c;
}

// Start of the code point that ends at s[end - 1].
std::size_t last_start(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
  return i;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

char32_t first_char(std::string_view s) {
  std::size_t len;
  return decode_at(s, 0, len);
}

char32_t last_char(std::string_view s) {
  std::size_t len;
  return decode_at(s, last_start(s, s.size()), len);
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t len;
    if (!is_white_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const std::size_t start = last_start(s, end);
    std::size_t len;
    if (!is_white_space(decode_at(s, start, len)) || start + len != end) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool is_unspaced_script(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF)      // CJK radicals, Kangxi radicals
         || (c >= 0x3000 && c <= 0x303F)   // CJK symbols and punctuation
         || (c >= 0x3040 && c <= 0x30FF)   // Hiragana, Katakana
         || (c >= 0x3100 && c <= 0x312F)   // Bopomofo
         || (c >= 0x31A0 && c <= 0x31FF)   // Bopomofo extended, strokes, Katakana extensions
         || (c >= 0x3400 && c <= 0x4DBF)   // CJK extension A
         || (c >= 0x4E00 && c <= 0x9FFF)   // CJK unified ideographs
         || (c >= 0xF900 && c <= 0xFAFF)   // CJK compatibility ideographs
         || (c >= 0xFE30 && c <= 0xFE4F)   // CJK compatibility forms
         || (c >= 0xFF00 && c <= 0xFFEF)   // half-width and full-width forms
         || (c >= 0x20000 && c <= 0x3FFFF);  // supplementary ideographic planes
}

std::string join_text_parts(std::string_view a, std::string_view b) {
  const std::string_view ta = trim_white_space(a);
  const std::string_view tb = trim_white_space(b);
  if (ta.empty()) return std::string(tb);
  if (tb.empty()) return std::string(ta);
  std::string out(ta);
  const bool b_had_leading_blank = tb.data() != b.data();
  if (b_had_leading_blank && !is_unspaced_script(last_char(ta)) && !is_unspaced_script(first_char(tb))) {
    out.push_back(' ');
  }
  out.append(tb);
  return out;
}

}  // namespace qv::state
