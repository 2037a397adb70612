// Test audio made at test time (no recordings in the repository): espeak-ng
// speech and sox-synthesised silence, noise and tones, all as 16 kHz mono
// 32-bit float samples. Each call writes into `dir` and throws
// std::runtime_error when a tool fails or does not finish within 30 s.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv::test {

inline constexpr int kTestAudioRate = 16000;

// True when espeak-ng, sox and timeout are on the PATH.
bool audio_tools_available();

// One spoken sentence (espeak-ng voice, e.g. "en" or "en+whisper").
std::vector<float> speech_16k(const std::filesystem::path& dir, const std::string& text,
                              const std::string& voice = "en");
// Digital silence.
std::vector<float> silence_16k(const std::filesystem::path& dir, double seconds);
// sox noise ("whitenoise", "pinknoise", "brownnoise") at a linear volume (repeatable).
std::vector<float> noise_16k(const std::filesystem::path& dir, double seconds, const std::string& kind, double volume);
// A sine tone at a linear amplitude.
std::vector<float> tone_16k(const std::filesystem::path& dir, double seconds, double hz, double amplitude);

// Runs argv (argv[0] looked up on PATH) under `timeout 30`; throws on a
// non-zero exit.
void run_tool(const std::vector<std::string>& argv);
std::vector<float> read_f32(const std::filesystem::path& file);

}  // namespace qv::test
