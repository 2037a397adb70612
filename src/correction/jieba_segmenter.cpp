#include "correction/jieba_segmenter.hpp"

#include <filesystem>

#include "build_paths.hpp"
#include "core/log/log.hpp"
#include "desktop/utf8.hpp"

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

JiebaSegmenter::JiebaSegmenter(std::string dict_file, std::string hmm_file)
    : dict_file_(std::move(dict_file)), hmm_file_(std::move(hmm_file)) {
  const std::string dir = std::string(QV_CPPJIEBA_DIR) + "/dict";
  if (dict_file_.empty()) dict_file_ = dir + "/jieba.dict.utf8";
  if (hmm_file_.empty()) hmm_file_ = dir + "/hmm_model.utf8";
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
    impl_->segment.Cut(desktop::encode_utf8(text), words, true);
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
