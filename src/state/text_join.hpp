// Text helpers of the transcript buffers. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace qv::state {

// `s` without Unicode white space at either end (UTF-8).
std::string_view trim_white_space(std::string_view s);

// Joins the committed text `a` with a newly recognised part `b`. Both are
// trimmed; an empty side yields the other. Otherwise the parts are glued,
// except that a blank leading `b` is kept as one space when the characters
// meeting at the join are both outside the Chinese and Japanese scripts:
// "hello" + " world" is "hello world", while "你好" + " 世界" is "你好世界".
std::string join_text_parts(std::string_view a, std::string_view b);

// True for code points of scripts written without blanks between words
// (Han, kana, CJK punctuation, full-width forms).
bool is_unspaced_script(char32_t c);

}  // namespace qv::state
