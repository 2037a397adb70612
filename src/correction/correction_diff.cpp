#include "correction/correction_diff.hpp"

#include <algorithm>

#include "core/text/ascii.hpp"
#include "core/text/utf8.hpp"

namespace qv::correction {

using text::decode_utf8;
using text::encode_utf8;

bool is_cjk_char(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x3040 && c <= 0x30FF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF);
}

bool contains_cjk(std::u32string_view text) { return std::any_of(text.begin(), text.end(), is_cjk_char); }

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_correction_punctuation(char32_t c) {
  if (is_unicode_space(c)) return true;
  switch (c) {
    case U'!': case U'"': case U'\'': case U'(': case U')': case U',': case U'.': case U'/': case U':':
    case U';': case U'?': case U'[': case U'\\': case U']': case U'{': case U'}':
    case 0x3001: case 0x3002:
    case 0xFF01: case 0xFF08: case 0xFF09: case 0xFF0C: case 0xFF1A: case 0xFF1B: case 0xFF1F:
    case 0x2014: case 0x2018: case 0x2019: case 0x201C: case 0x201D: case 0x2026:
      return true;
    default:
      return c >= 0x300A && c <= 0x3011;
  }
}

std::size_t edit_distance(std::u32string_view a, std::u32string_view b) {
  // A shared prefix or suffix never changes the distance; dropping it keeps
  // the table small for the usual local edit in a long field.
  while (!a.empty() && !b.empty() && a.front() == b.front()) {
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  while (!a.empty() && !b.empty() && a.back() == b.back()) {
    a.remove_suffix(1);
    b.remove_suffix(1);
  }
  if (a.empty()) return b.size();
  if (b.empty()) return a.size();
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

std::string language_of(std::u32string_view text) { return contains_cjk(text) ? "zh-CN" : "en-US"; }

std::optional<Span> locate_inserted_span(std::u32string_view before, std::u32string_view after) {
  if (after.size() <= before.size()) return std::nullopt;
  std::size_t p = 0;
  while (p < before.size() && before[p] == after[p]) ++p;
  std::size_t s = 0;
  const std::size_t s_cap = before.size() - p;
  while (s < s_cap && before[before.size() - 1 - s] == after[after.size() - 1 - s]) ++s;
  const Span t{p, after.size() - s};
  if (t.start >= t.end) return std::nullopt;
  return t;
}

Tokens tokenize_for_diff(std::u32string_view text) {
  Tokens t;
  t.char_mode = contains_cjk(text);
  if (t.char_mode) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      t.items.emplace_back(1, text[i]);
      t.offsets.push_back(i);
    }
  } else {
    std::size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && is_unicode_space(text[i])) ++i;
      if (i >= text.size()) break;
      const std::size_t start = i;
      while (i < text.size() && !is_unicode_space(text[i])) ++i;
      t.items.emplace_back(text.substr(start, i - start));
      t.offsets.push_back(start);
    }
  }
  t.offsets.push_back(text.size());
  return t;
}

std::vector<DiffHunk> diff_hunks(std::u32string_view a, std::u32string_view f) {
  const Tokens ta = tokenize_for_diff(a);
  const Tokens tf = tokenize_for_diff(f);
  const std::size_t na = ta.items.size();
  const std::size_t nf = tf.items.size();
  if (na * nf > kMaxDiffCells) return {};
  const std::u32string joiner = ta.char_mode ? U"" : U" ";

  std::vector<uint32_t> table((na + 1) * (nf + 1), 0);
  auto L = [&](std::size_t i, std::size_t j) -> uint32_t& { return table[i * (nf + 1) + j]; };
  for (std::size_t i = na; i-- > 0;) {
    for (std::size_t j = nf; j-- > 0;) {
      L(i, j) = ta.items[i] == tf.items[j] ? L(i + 1, j + 1) + 1 : std::max(L(i + 1, j), L(i, j + 1));
    }
  }

  std::vector<DiffHunk> hunks;
  bool open = false;
  std::size_t hunk_first = 0;
  std::vector<std::u32string> deleted, inserted;
  auto join = [&](const std::vector<std::u32string>& parts) {
    std::u32string out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (k) out += joiner;
      out += parts[k];
    }
    return out;
  };
  auto open_hunk = [&](std::size_t i) {
    if (!open) {
      open = true;
      hunk_first = i;
      deleted.clear();
      inserted.clear();
    }
  };
  auto close_hunk = [&](std::size_t end) {
    hunks.push_back({ta.offsets[hunk_first], end, join(deleted), join(inserted)});
    open = false;
  };

  std::size_t i = 0, j = 0;
  while (i < na && j < nf) {
    if (ta.items[i] == tf.items[j]) {
      if (open) close_hunk(ta.offsets[i]);
      ++i;
      ++j;
    } else if (L(i + 1, j) >= L(i, j + 1)) {
      open_hunk(i);
      deleted.push_back(ta.items[i++]);
    } else {
      open_hunk(i);
      inserted.push_back(tf.items[j++]);
    }
  }
  while (i < na) {
    open_hunk(i);
    deleted.push_back(ta.items[i++]);
  }
  while (j < nf) {
    open_hunk(i);
    inserted.push_back(tf.items[j++]);
  }
  if (open) close_hunk(a.size());
  return hunks;
}

WidenedPair widen_hunk(const DiffHunk& hunk, std::u32string_view tc, std::size_t t_start, WordSegmenter& seg) {
  const std::size_t hs = hunk.start - t_start;
  const std::size_t he = hunk.end - t_start;
  std::size_t start = hs, end = he;
  bool any = false;
  for (const Span& w : seg.cut(tc)) {
    if (w.start < he && w.end > hs) {
      if (!any) start = w.start;
      end = w.end;
      any = true;
    }
  }
  if (!any) {
    start = hs;
    end = he;
  }
  auto plain = [](char32_t c) { return !is_correction_punctuation(c) && !is_cjk_char(c); };
  for (int n = 0; n < 4 && end < tc.size() && plain(tc[end]); ++n) ++end;
  for (int n = 0; n < 4 && start > 0 && plain(tc[start - 1]); ++n) --start;

  auto build = [&] {
    const std::u32string left(tc.substr(start, hs - start));
    const std::u32string right(tc.substr(he, end - he));
    return WidenedPair{left + hunk.before + right, left + hunk.after + right};
  };
  WidenedPair w = build();
  while (w.before.size() < 2 || w.after.size() < 2) {
    if (end < tc.size() && end - he < 4 && !is_correction_punctuation(tc[end])) {
      ++end;
    } else if (start > 0 && hs - start < 4 && !is_correction_punctuation(tc[start - 1])) {
      --start;
    } else {
      break;
    }
    w = build();
  }
  return w;
}

std::vector<CorrectionPair> correction_pairs(std::u32string_view a, std::u32string_view f, Span t,
                                             const std::optional<std::string>& raw_asr_text, WordSegmenter& seg) {
  std::vector<CorrectionPair> pairs;
  const bool raw_usable = raw_asr_text && std::any_of(raw_asr_text->begin(), raw_asr_text->end(), [](char c) { return !text::is_ascii_space(c); });
  const std::u32string_view tc = a.substr(t.start, t.end - t.start);
  for (const DiffHunk& h : diff_hunks(a, f)) {
    if (!(h.start < t.end && t.start < h.end)) continue;
    std::u32string before = h.before;
    std::u32string after = h.after;
    if ((before.size() <= 1 || after.size() <= 1) && h.start < h.end && t.start <= h.start && h.end <= t.end) {
      auto w = widen_hunk(h, tc, t.start, seg);
      before = std::move(w.before);
      after = std::move(w.after);
    }
    if (before.size() < 2 || before.size() > 16 || after.size() < 2 || after.size() > 16) continue;
    const std::size_t longer = std::max(before.size(), after.size());
    if (longer >= 9 && static_cast<double>(edit_distance(before, after)) / static_cast<double>(longer) > 0.6) continue;
    std::string b8 = encode_utf8(before);
    std::string a8 = encode_utf8(after);
    std::string stage = "unknown";
    if (raw_usable) {
      if (raw_asr_text->find(b8) != std::string::npos) stage = "asr";
      else if (raw_asr_text->find(a8) != std::string::npos) continue;
    }
    pairs.push_back({std::move(b8), std::move(a8), std::move(stage)});
  }
  return pairs;
}

}  // namespace qv::correction
