// The pure part of correction collection: where the inserted text sits in the
// field, the token diff between the field as injected and as the user left
// it, the widening of one-character edits, and the filter that turns hunks
// into correction pairs. All positions and lengths count code points.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::correction {

bool is_cjk_char(char32_t c);
bool contains_cjk(std::u32string_view text);
bool is_correction_punctuation(char32_t c);
bool is_unicode_space(char32_t c);
// Levenshtein distance over code points.
std::size_t edit_distance(std::u32string_view a, std::u32string_view b);

// "zh-CN" when the text holds a CJK character, else "en-US".
std::string language_of(std::u32string_view text);

struct Span {
  std::size_t start = 0;
  std::size_t end = 0;  // exclusive
  bool operator==(const Span&) const = default;
};

// Where the injection put its text: the part of `after` that is not the
// common prefix and suffix with `before`. None when `after` is not longer or
// the span is empty.
std::optional<Span> locate_inserted_span(std::u32string_view before, std::u32string_view after);

struct Tokens {
  std::vector<std::u32string> items;
  std::vector<std::size_t> offsets;  // start of each token, then the text's length
  bool char_mode = false;            // single characters (CJK text) or words
};
Tokens tokenize_for_diff(std::u32string_view text);

struct DiffHunk {
  std::size_t start = 0;  // offsets into the injected field text
  std::size_t end = 0;
  std::u32string before;
  std::u32string after;
  bool operator==(const DiffHunk&) const = default;
};

inline constexpr std::size_t kMaxDiffCells = 1'000'000;
// The token diff of `a` (the field as injected) against `f` (the final text);
// empty when the table would exceed kMaxDiffCells.
std::vector<DiffHunk> diff_hunks(std::u32string_view a, std::u32string_view f);

// Cuts a text into consecutive words that cover it in order.
class WordSegmenter {
 public:
  virtual ~WordSegmenter() = default;
  virtual std::vector<Span> cut(std::u32string_view text) = 0;
};

struct WidenedPair {
  std::u32string before;
  std::u32string after;
};
// Widens a small hunk lying inside T (`t_start` is T's start in the field,
// `t_chars` T's characters) to the words around it and, while a side is
// shorter than 2, to neighbouring characters.
WidenedPair widen_hunk(const DiffHunk& hunk, std::u32string_view t_chars, std::size_t t_start, WordSegmenter& seg);

struct CorrectionPair {
  std::string before;
  std::string after;
  std::string error_stage;  // "asr" or "unknown"
  bool operator==(const CorrectionPair&) const = default;
};

// The pairs of one ended observation: field text as injected `a`, final text
// `f`, inserted span `t`, the recogniser's raw text.
std::vector<CorrectionPair> correction_pairs(std::u32string_view a, std::u32string_view f, Span t,
                                             const std::optional<std::string>& raw_asr_text, WordSegmenter& seg);

}  // namespace qv::correction
