// The Chinese word segmenter of the widening step: cppjieba's accurate cut
// with hidden-Markov-model recognition of unknown words. The dictionaries
// (about 150 MB in memory) are loaded on the first cut; they lie beside the
// voice-activity model and are looked for the same way. Without them every
// character is its own word. Thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "correction/correction_diff.hpp"

namespace qv::correction {

inline constexpr const char* kJiebaDictFile = "jieba.dict.utf8";
inline constexpr const char* kJiebaHmmFile = "hmm_model.utf8";

struct SegmenterDictionaries {
  std::string dict_file;
  std::string hmm_file;
};

// The first of `folders` that holds both files; none when no folder does.
std::optional<SegmenterDictionaries> find_segmenter_dictionaries(const std::vector<std::filesystem::path>& folders);

// Where this program's dictionaries are: beside the voice-activity model
// (the build's, the installed one, then beside the working folder and the
// executable), else the build's copy of cppjieba.
std::vector<std::filesystem::path> segmenter_dictionary_folders(const std::optional<std::filesystem::path>& cwd,
                                                                const std::optional<std::filesystem::path>& exe_dir);

class JiebaSegmenter final : public WordSegmenter {
 public:
  // The dictionary and the HMM model; empty: the first folder beside the
  // voice-activity model that holds both (see segmenter_dictionaries).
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
