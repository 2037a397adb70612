// Keeps a log record on one line whatever its fields hold. Every sink writes
// through format_log_line, which escapes here once, so no caller needs to.
//
// Escaped: the C0 controls, DEL and the C1 controls (U+0080..U+009F, among
// them U+0085 NEXT LINE) as \n, \r, \t or \uXXXX; the Unicode line and
// paragraph separators U+2028/U+2029 as \u2028/\u2029; every byte that is not
// part of well-formed UTF-8 as \xNN. A backslash stays as it is, so escaping
// escaped text changes nothing. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace qv::log {

void append_escaped_for_line(std::string& out, std::string_view text);
std::string escaped_for_line(std::string_view text);

}  // namespace qv::log
