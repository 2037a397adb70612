#include "support/test_audio.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace qv::test {
namespace fs = std::filesystem;
namespace {

// Unique names so several buffers can share one folder.
fs::path next_file(const fs::path& dir, const std::string& stem, const std::string& ext) {
  static std::atomic<int> counter{0};
  return dir / (stem + "-" + std::to_string(counter++) + ext);
}

std::vector<std::string> raw_f32_args(const fs::path& out) {
  return {"-r", std::to_string(kTestAudioRate), "-c", "1", "-e", "floating-point", "-b", "32", "-t", "raw", out.string()};
}

std::vector<float> synth(const fs::path& dir, const std::string& stem, const std::vector<std::string>& effect) {
  const fs::path out = next_file(dir, stem, ".f32");
  std::vector<std::string> argv = {"sox", "-R", "-n"};
  for (auto& a : raw_f32_args(out)) argv.push_back(a);
  for (auto& a : effect) argv.push_back(a);
  run_tool(argv);
  return read_f32(out);
}

bool on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  std::size_t start = 0;
  while (start <= p.size()) {
    const std::size_t end = p.find(':', start);
    const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::error_code ec;
    if (!dir.empty() && fs::exists(fs::path(dir) / tool, ec)) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool audio_tools_available() { return on_path("espeak-ng") && on_path("sox") && on_path("timeout"); }

void run_tool(const std::vector<std::string>& argv) {
  std::vector<std::string> full = {"timeout", "30"};
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (auto& a : full) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + argv.front());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(argv.front() + " failed (status " + std::to_string(status) + ")");
  }
}

std::vector<float> read_f32(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  in.seekg(0, std::ios::end);
  const auto bytes = static_cast<std::size_t>(in.tellg());
  in.seekg(0);
  std::vector<float> samples(bytes / sizeof(float));
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  return samples;
}

std::vector<float> speech_16k(const fs::path& dir, const std::string& text, const std::string& voice) {
  const fs::path wav = next_file(dir, "speech", ".wav");
  const fs::path out = next_file(dir, "speech", ".f32");
  run_tool({"espeak-ng", "-v", voice, "-w", wav.string(), "--", text});
  std::vector<std::string> argv = {"sox", wav.string()};
  for (auto& a : raw_f32_args(out)) argv.push_back(a);
  run_tool(argv);
  return read_f32(out);
}

std::vector<float> silence_16k(const fs::path& dir, double seconds) {
  return synth(dir, "silence", {"trim", "0", std::to_string(seconds)});
}

std::vector<float> noise_16k(const fs::path& dir, double seconds, const std::string& kind, double volume) {
  return synth(dir, kind, {"synth", std::to_string(seconds), kind, "vol", std::to_string(volume)});
}

std::vector<float> tone_16k(const fs::path& dir, double seconds, double hz, double amplitude) {
  return synth(dir, "tone", {"synth", std::to_string(seconds), "sine", std::to_string(hz), "vol", std::to_string(amplitude)});
}

}  // namespace qv::test
