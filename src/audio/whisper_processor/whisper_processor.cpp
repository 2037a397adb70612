#include "audio/whisper_processor.hpp"

namespace qv::audio {

std::string_view display_name(config::WhisperStrategy strategy) {
  switch (strategy) {
    case config::WhisperStrategy::None: return "None-Passthrough";
    case config::WhisperStrategy::V1Basic: return "V1-Basic";
    case config::WhisperStrategy::V2Spectral: return "V2-Spectral";
    case config::WhisperStrategy::V3MultiBand: return "V3-MultiBand";
    case config::WhisperStrategy::V4SpectralDomain: return "V4-SpectralDomain";
  }
  return "V2-Spectral";
}

namespace {
std::unique_ptr<whisper::ProcessorStrategy> build(config::WhisperStrategy s) {
  switch (s) {
    case config::WhisperStrategy::None: return whisper::make_passthrough();
    case config::WhisperStrategy::V1Basic: return whisper::make_v1_basic();
    case config::WhisperStrategy::V2Spectral: return whisper::make_v2_spectral();
    case config::WhisperStrategy::V3MultiBand: return whisper::make_v3_multiband();
    case config::WhisperStrategy::V4SpectralDomain: return whisper::make_v4_spectral_domain();
  }
  return whisper::make_v2_spectral();
}
}  // namespace

WhisperProcessor::WhisperProcessor(std::optional<config::WhisperStrategy> strategy)
    : kind_(strategy.value_or(config::WhisperStrategy::V2Spectral)), strategy_(build(kind_)) {}

}  // namespace qv::audio
