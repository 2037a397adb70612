// The Chinese word segmenter of the widening step: cppjieba's accurate cut
// with hidden-Markov-model recognition of unknown words. The dictionaries
// (about 150 MB in memory) are loaded on the first cut. Without them every
// character is its own word. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "correction/correction_diff.hpp"

namespace qv::correction {

class JiebaSegmenter final : public WordSegmenter {
 public:
  // The dictionary and the HMM model; empty: the build's (QV_CPPJIEBA_DIR/dict).
  explicit JiebaSegmenter(std::string dict_file = {}, std::string hmm_file = {});
  ~JiebaSegmenter() override;

  std::vector<Span> cut(std::u32string_view text) override;
  bool loaded();  // loads if needed; false when the dictionaries are missing

 private:
  struct Impl;
  std::string dict_file_;
  std::string hmm_file_;
  std::once_flag once_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::correction
