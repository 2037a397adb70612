#include "correction/correction_diff.hpp"

#include <gtest/gtest.h>

#include <map>

#include "build_paths.hpp"
#include "core/text/utf8.hpp"
#include "correction/jieba_segmenter.hpp"

namespace qv::correction {
namespace {

using text::decode_utf8;

// Cuts by a fixed word list (longest match first), other characters alone.
class ListSegmenter final : public WordSegmenter {
 public:
  explicit ListSegmenter(std::vector<std::u32string> words = {}) : words_(std::move(words)) {}
  std::vector<Span> cut(std::u32string_view text) override {
    std::vector<Span> out;
    for (std::size_t i = 0; i < text.size();) {
      std::size_t len = 1;
      for (const auto& w : words_)
        if (w.size() > len && text.substr(i, w.size()) == w) len = w.size();
      out.push_back({i, i + len});
      i += len;
    }
    return out;
  }

 private:
  std::vector<std::u32string> words_;
};

std::vector<CorrectionPair> pairs_of(const std::string& before_field, const std::string& injected_field,
                                     const std::string& final_text, std::optional<std::string> raw,
                                     WordSegmenter& seg) {
  const auto b = decode_utf8(before_field);
  const auto a = decode_utf8(injected_field);
  auto t = locate_inserted_span(b, a);
  if (!t) return {};
  return correction_pairs(a, decode_utf8(final_text), *t, raw, seg);
}

TEST(CorrectionChars, Classes) {
  EXPECT_TRUE(is_cjk_char(U'语'));
  EXPECT_TRUE(is_cjk_char(U'か'));
  EXPECT_TRUE(is_cjk_char(U'한'));
  EXPECT_FALSE(is_cjk_char(U'a'));
  EXPECT_FALSE(is_cjk_char(U'😀'));
  for (char32_t c : std::u32string(U" \t!\"'(),./:;?[\\]{}、。《】！（），：；？—‘’“”…\u3000"))
    EXPECT_TRUE(is_correction_punctuation(c)) << static_cast<uint32_t>(c);
  for (char32_t c : std::u32string(U"a-_语😀#")) EXPECT_FALSE(is_correction_punctuation(c));
  EXPECT_EQ(language_of(U"hello 世界"), "zh-CN");
  EXPECT_EQ(language_of(U"hello"), "en-US");
}

TEST(CorrectionEditDistance, Table) {
  EXPECT_EQ(edit_distance(U"", U"abc"), 3u);
  EXPECT_EQ(edit_distance(U"abc", U""), 3u);
  EXPECT_EQ(edit_distance(U"kitten", U"sitting"), 3u);
  EXPECT_EQ(edit_distance(U"很好", U"不错"), 2u);
  EXPECT_EQ(edit_distance(U"😀a", U"a"), 1u);
  EXPECT_EQ(edit_distance(U"abcab", U"ab"), 3u);
  EXPECT_EQ(edit_distance(U"aaaa", U"aa"), 2u);
  // A one-character edit in a long field stays cheap and exact.
  const std::u32string long_text(200000, U'x');
  std::u32string edited = long_text;
  edited[100000] = U'y';
  EXPECT_EQ(edit_distance(long_text, edited), 1u);
}

TEST(LocateInsertedSpan, Table) {
  struct Case { const char32_t* b; const char32_t* a; std::optional<Span> t; };
  const Case cases[] = {
      {U"", U"今天", Span{0, 2}},
      {U"ab", U"aXYb", Span{1, 3}},
      {U"aa", U"aaa", Span{2, 3}},  // the suffix may not reach into the prefix
      {U"abc", U"abc", std::nullopt},
      {U"abcd", U"abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(locate_inserted_span(c.b, c.a), c.t);
}

TEST(DiffHunks, CharacterAndWordModes) {
  auto h = diff_hunks(U"今天天气很好", U"今天天气不错");
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0], (DiffHunk{4, 6, U"很好", U"不错"}));

  h = diff_hunks(U"meet at the hotel lobby", U"meet at the motel lobby");
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0], (DiffHunk{12, 18, U"hotel", U"motel"}));

  h = diff_hunks(U"one two", U"one two three four");  // trailing insertion
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0], (DiffHunk{7, 7, U"", U"three four"}));

  // 1001 words against 1000: over a million cells, no diff at all.
  std::u32string big_a, big_f;
  for (int i = 0; i < 1001; ++i) big_a += U"w ";
  for (int i = 0; i < 1000; ++i) big_f += U"v ";
  EXPECT_TRUE(diff_hunks(big_a, big_f).empty());
}

TEST(CorrectionPairs, EdgeCases) {
  ListSegmenter words({U"北京", U"开会", U"我们"});
  // Six Chinese characters into an empty field, the last two replaced.
  EXPECT_EQ(pairs_of("", "今天天气很好", "今天天气不错", std::nullopt, words),
            (std::vector<CorrectionPair>{{"很好", "不错", "unknown"}}));
  // One character fixed inside a word: widened to the word.
  EXPECT_EQ(pairs_of("", "我们去北京开会", "我们去背京开会", std::nullopt, words),
            (std::vector<CorrectionPair>{{"北京", "背京", "unknown"}}));
  // No dictionary word around it: the neighbour joins in.
  ListSegmenter chars;
  EXPECT_EQ(pairs_of("", "我们去北京开会", "我们去背京开会", std::nullopt, chars),
            (std::vector<CorrectionPair>{{"北京", "背京", "unknown"}}));
  // Never across punctuation: the one-character pair stays too short.
  EXPECT_TRUE(pairs_of("", "你好，对", "你好，队", std::nullopt, chars).empty());
  // Latin neighbours are taken in by step 2 (up to 4 characters).
  EXPECT_EQ(pairs_of("", "版本v2很稳", "版本v3很稳", std::nullopt, chars),
            (std::vector<CorrectionPair>{{"v2", "v3", "unknown"}}));
  // One English word of five letters.
  EXPECT_EQ(pairs_of("Note: ", "Note: meet at the hotel lobby", "Note: meet at the motel lobby", std::nullopt, words),
            (std::vector<CorrectionPair>{{"hotel", "motel", "unknown"}}));
  // Edits outside the inserted span are not ours.
  EXPECT_TRUE(pairs_of("Notes ", "Notes hello there", "Nodes hello there", std::nullopt, words).empty());
}

TEST(CorrectionPairs, Filters) {
  ListSegmenter seg;
  // 17 characters on one side.
  EXPECT_TRUE(pairs_of("", "go abcdefghijklmnopq now", "go abcdefghijklmnopr now", std::nullopt, seg).empty());
  // 10 against 12 with distance 8: 8/12 > 0.6.
  EXPECT_TRUE(pairs_of("", "go abcdefghij now", "go abxyzwvutsrq now", std::nullopt, seg).empty());
  // 9 characters, distance 1: kept.
  EXPECT_EQ(pairs_of("", "go abcdefghi now", "go abcdefghx now", std::nullopt, seg).size(), 1u);
  // The recogniser's raw text decides the stage.
  EXPECT_EQ(pairs_of("", "今天天气很好", "今天天气不错", std::string("今天天气很好"), seg),
            (std::vector<CorrectionPair>{{"很好", "不错", "asr"}}));
  EXPECT_TRUE(pairs_of("", "今天天气很好", "今天天气不错", std::string("今天天气不错"), seg).empty());
  EXPECT_EQ(pairs_of("", "今天天气很好", "今天天气不错", std::string("  "), seg)[0].error_stage, "unknown");
  // A pure insertion has no "before" and is never reported.
  EXPECT_TRUE(pairs_of("", "hello there", "hello big there", std::nullopt, seg).empty());
}

TEST(JiebaSegmenter, WordsTileTheTextAndWidenAFix) {
  JiebaSegmenter seg(std::string(QV_CPPJIEBA_DIR) + "/test/testdata/extra_dict/jieba.dict.small.utf8");
  if (!seg.loaded()) GTEST_SKIP() << "cppjieba dictionaries are not installed";
  const std::u32string text = U"我们明天去北京开会，好吗😀ok";
  auto words = seg.cut(text);
  ASSERT_FALSE(words.empty());
  std::size_t at = 0;
  for (const auto& w : words) {
    EXPECT_EQ(w.start, at);
    EXPECT_GT(w.end, w.start);
    at = w.end;
  }
  EXPECT_EQ(at, text.size());
  EXPECT_EQ(pairs_of("", "我们明天去北京开会", "我们明天去背京开会", std::nullopt, seg).size(), 1u);
}

TEST(JiebaSegmenter, DictionariesLieBesideTheVoiceActivityModelAndAreFoundThere) {
  namespace fs = std::filesystem;
  // Where the build keeps the model (and an install copies it from).
  const fs::path beside = fs::path(QV_VAD_MODEL).parent_path();
  EXPECT_TRUE(fs::is_regular_file(beside / kJiebaDictFile)) << beside;
  EXPECT_TRUE(fs::is_regular_file(beside / kJiebaHmmFile)) << beside;
  const auto folders = segmenter_dictionary_folders(std::nullopt, std::nullopt);
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders.front(), beside);
  // An installed tree: <prefix>/bin beside <prefix>/share/quillvox/assets/models.
  const auto installed = segmenter_dictionary_folders(std::nullopt, fs::path("/opt/qv/bin"));
  EXPECT_NE(std::find(installed.begin(), installed.end(), fs::path("/opt/qv/bin/../share/quillvox/assets/models")),
            installed.end());
  auto found = find_segmenter_dictionaries({fs::path("/nonexistent"), beside});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->dict_file, (beside / kJiebaDictFile).string());
  EXPECT_EQ(found->hmm_file, (beside / kJiebaHmmFile).string());
}

}  // namespace
}  // namespace qv::correction
