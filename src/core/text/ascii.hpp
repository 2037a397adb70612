// White space as the C locale has it (blank, \t \n \v \f \r): the blanks
// around tools' output, protocol fields and file lines. Unicode white space
// is config/text's trim. Pure; any thread.
#pragma once

#include <string_view>

namespace qv::text {

constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace qv::text
