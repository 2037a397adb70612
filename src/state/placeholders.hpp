// Handles of the audio objects that the capture, processing and recovery code
// share through AppState. The types themselves belong to the audio subsystem;
// AppState only holds shared handles (null means none) and never looks inside.
#pragma once

#include <memory>

namespace qv::audio {
class AudioCapture;
class AudioProcessor;
class WhisperProcessor;
}  // namespace qv::audio

namespace qv::state {

using AudioCaptureHandle = std::shared_ptr<audio::AudioCapture>;
using AudioProcessorHandle = std::shared_ptr<audio::AudioProcessor>;
using WhisperProcessorHandle = std::shared_ptr<audio::WhisperProcessor>;

// What the recording stop does with the text after it has been recognised.
enum class PostAction { TranslateToTargetLanguage };

constexpr const char* to_string(PostAction a) {
  switch (a) {
    case PostAction::TranslateToTargetLanguage: return "TranslateToTargetLanguage";
  }
  return "TranslateToTargetLanguage";
}

}  // namespace qv::state
