// Finding a microphone that delivers sound: the preference list first, then
// every other input device, each opened and listened to briefly. Log target
// murmelin_lib::commands.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_chunk.hpp"
#include "audio/capture.hpp"
#include "audio/capture_params.hpp"
#include "audio/chunk_queue.hpp"
#include "config/settings.hpp"
#include "platform/audio_input.hpp"
#include "runtime/time_source.hpp"

namespace qv::audio {

inline constexpr const char* kNoMicrophoneError = "No available microphone device";
inline constexpr float kHealthyRms = 0.00015f;
inline constexpr std::size_t kMaxPrefetched = 24;

// What the capture code needs from the platform; both must outlive every
// capture made from them.
struct AudioContext {
  platform::AudioInput& input;
  runtime::TimeSource& time;
};

struct MicSelfCheckResult {
  ChunkReceiver receiver;
  std::shared_ptr<AudioCapture> capture;  // still recording
  std::vector<AudioChunk> prefetched;     // already taken from the queue, in order
  std::optional<std::string> selected_device;
  std::uint32_t chunks = 0;
  std::uint32_t non_zero_chunks = 0;
  float max_rms = 0.0f;
};

// A candidate: a device name, or absent for the system default.
using Candidate = std::optional<std::string>;

// Pure parts of the self-check, for tables of cases.
bool is_non_zero_chunk(const AudioChunk& chunk);
bool is_healthy(float max_rms, std::uint32_t non_zero_chunks);
std::vector<Candidate> enabled_candidates(const std::vector<config::MicPreference>& prefs);
// The candidates after the first enabled one, in the order they are tried.
std::vector<Candidate> remaining_candidates(const std::vector<config::MicPreference>& prefs,
                                            const std::vector<std::string>& listed_ids);
// Rust-style debug text: None, or Some("name") with quotes escaped.
std::string debug_text(const std::optional<std::string>& value);
// A string in Rust-style debug form: in double quotes, quotes and backslashes escaped.
std::string debug_quote(std::string_view s);

// Blocks (probing sleeps on ctx.time). Exactly one capture survives, in the result.
std::expected<MicSelfCheckResult, std::string> mic_self_check(AudioContext& ctx,
                                                              const std::vector<config::MicPreference>& prefs,
                                                              const CaptureParams& params);

}  // namespace qv::audio
