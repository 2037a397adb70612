#include "correction/jieba_segmenter.hpp"

#include <filesystem>

#include "audio/silero_model_path.hpp"
#include "build_paths.hpp"
#include "core/log/log.hpp"
#include "core/text/utf8.hpp"

#if __has_include(<cppjieba/MixSegment.hpp>)
#include <cppjieba/MixSegment.hpp>
#define QV_HAVE_CPPJIEBA 1
#endif

namespace qv::correction {

struct JiebaSegmenter::Impl {
#ifdef QV_HAVE_CPPJIEBA
  Impl(const std::string& dict, const std::string& hmm) : segment(dict, hmm, "") {}
  cppjieba::MixSegment segment;
#endif
};

std::optional<SegmenterDictionaries> find_segmenter_dictionaries(const std::vector<std::filesystem::path>& folders) {
  for (const auto& dir : folders) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(dir / kJiebaDictFile, ec) &&
        std::filesystem::is_regular_file(dir / kJiebaHmmFile, ec)) {
      return SegmenterDictionaries{(dir / kJiebaDictFile).string(), (dir / kJiebaHmmFile).string()};
    }
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> segmenter_dictionary_folders(const std::optional<std::filesystem::path>& cwd,
                                                                const std::optional<std::filesystem::path>& exe_dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& p : audio::files_beside_model(kJiebaDictFile, cwd, exe_dir)) out.push_back(p.parent_path());
  out.push_back(std::filesystem::path(QV_CPPJIEBA_DIR) / "dict");
  return out;
}

JiebaSegmenter::JiebaSegmenter(std::string dict_file, std::string hmm_file)
    : dict_file_(std::move(dict_file)), hmm_file_(std::move(hmm_file)) {
  if (!dict_file_.empty() && !hmm_file_.empty()) return;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  auto found = find_segmenter_dictionaries(
      segmenter_dictionary_folders(ec ? std::nullopt : std::optional(cwd), audio::executable_dir()));
  if (!found) return;  // loaded() reports them missing
  if (dict_file_.empty()) dict_file_ = found->dict_file;
  if (hmm_file_.empty()) hmm_file_ = found->hmm_file;
}

JiebaSegmenter::~JiebaSegmenter() = default;

bool JiebaSegmenter::loaded() {
  std::call_once(once_, [this] {
#ifdef QV_HAVE_CPPJIEBA
    std::error_code ec;
    // cppjieba aborts on a missing file, so look first.
    if (std::filesystem::is_regular_file(dict_file_, ec) && std::filesystem::is_regular_file(hmm_file_, ec)) {
      impl_ = std::make_unique<Impl>(dict_file_, hmm_file_);
      return;
    }
#endif
    QV_WARN("murmelin_lib::correction", "[correction] word segmenter dictionaries missing; cutting by character");
  });
  return impl_ != nullptr;
}

std::vector<Span> JiebaSegmenter::cut(std::u32string_view text) {
  std::vector<Span> spans;
#ifdef QV_HAVE_CPPJIEBA
  if (loaded()) {
    std::vector<cppjieba::Word> words;
    impl_->segment.Cut(text::encode_utf8(text), words, true);
    for (const auto& w : words) spans.push_back({w.unicode_offset, std::size_t{w.unicode_offset} + w.unicode_length});
    return spans;
  }
#else
  loaded();
#endif
  for (std::size_t i = 0; i < text.size(); ++i) spans.push_back({i, i + 1});
  return spans;
}

}  // namespace qv::correction
