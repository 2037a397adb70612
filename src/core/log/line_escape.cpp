#include "core/log/line_escape.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

namespace qv::log {
namespace {

bool plain_ascii(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// Bytes of the well-formed UTF-8 sequence at `at` (2 to 4), 0 when it is not one.
std::size_t sequence_length(std::string_view s, std::size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) len = 2;
  else if (b >= 0xE0 && b <= 0xEF) len = 3, lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
  else if (b >= 0xF0 && b <= 0xF4) len = 4, lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
  if (len == 0 || at + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[at + k]);
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return 0;
  }
  return len;
}

// The code point of a well-formed two- or three-byte sequence.
char32_t code_point(std::string_view seq) {
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(seq[k])); };
  if (seq.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

bool breaks_lines(char32_t cp) { return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029; }

void append_control(std::string& out, unsigned char c) {
  if (c == '\n') out += "\\n";
  else if (c == '\r') out += "\\r";
  else if (c == '\t') out += "\\t";
  else fmt::format_to(std::back_inserter(out), "\\u{:04x}", c);
}

}  // namespace

void append_escaped_for_line(std::string& out, std::string_view text) {
  if (std::ranges::all_of(text, [](char c) { return plain_ascii(static_cast<unsigned char>(c)); })) {
    out += text;
    return;
  }
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (plain_ascii(c)) out += text[i];
      else append_control(out, c);
      ++i;
      continue;
    }
    const std::size_t len = sequence_length(text, i);
    if (len == 0) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", c);
      ++i;
      continue;
    }
    const std::string_view seq = text.substr(i, len);
    if (len < 4 && breaks_lines(code_point(seq))) fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(code_point(seq)));
    else out += seq;
    i += len;
  }
}

std::string escaped_for_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_for_line(out, text);
  return out;
}

}  // namespace qv::log
