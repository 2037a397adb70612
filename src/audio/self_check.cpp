#include "audio/self_check.hpp"

#include <algorithm>
#include <set>

#include "audio/devices.hpp"
#include "core/log/log.hpp"

namespace qv::audio {
namespace {
constexpr const char* kTarget = "murmelin_lib::commands";
constexpr auto kProbeLimit = std::chrono::milliseconds(180);
constexpr auto kHealthyExit = std::chrono::milliseconds(90);
constexpr auto kPoll = std::chrono::milliseconds(5);

}  // namespace

std::string debug_quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

namespace {

Candidate as_candidate(const config::MicPreference& p) {
  if (p.device_id == config::kSystemDefaultDeviceId) return std::nullopt;
  return p.device_id;
}

struct Probe {
  std::shared_ptr<AudioCapture> capture;
  ChunkReceiver receiver;
  std::vector<AudioChunk> prefetched;
  std::uint32_t chunks = 0;
  std::uint32_t non_zero = 0;
  float max_rms = 0.0f;
  Candidate selected;
  Candidate candidate;

  MicSelfCheckResult into_result() && {
    return {std::move(receiver), std::move(capture), std::move(prefetched), std::move(selected), chunks, non_zero,
            max_rms};
  }
};

void probe(runtime::TimeSource& time, Probe& p) {
  const auto start = time.now();
  for (;;) {
    AudioChunk chunk;
    const auto status = p.receiver.try_recv(chunk);
    if (status == RecvStatus::Disconnected) break;
    if (status == RecvStatus::Empty) {
      if (time.now() - start >= kProbeLimit) break;
      time.sleep_for(kPoll);
      continue;
    }
    ++p.chunks;
    if (is_non_zero_chunk(chunk)) ++p.non_zero;
    p.max_rms = std::max(p.max_rms, chunk.rms);
    if (p.prefetched.size() < kMaxPrefetched) p.prefetched.push_back(std::move(chunk));
    const auto elapsed = time.now() - start;
    if (elapsed >= kProbeLimit) break;
    if (is_healthy(p.max_rms, p.non_zero) && elapsed >= kHealthyExit) break;
  }
}

}  // namespace

std::string debug_text(const std::optional<std::string>& value) {
  return value ? "Some(" + debug_quote(*value) + ")" : "None";
}

bool is_non_zero_chunk(const AudioChunk& chunk) {
  if (chunk.rms >= kHealthyRms) return true;
  return std::any_of(chunk.samples.begin(), chunk.samples.end(), [](float s) { return s != 0.0f; });
}

bool is_healthy(float max_rms, std::uint32_t non_zero_chunks) { return max_rms >= kHealthyRms || non_zero_chunks >= 2; }

std::vector<Candidate> enabled_candidates(const std::vector<config::MicPreference>& prefs) {
  std::vector<Candidate> out;
  for (const auto& p : prefs)
    if (p.enabled) out.push_back(as_candidate(p));
  return out;
}

std::vector<Candidate> remaining_candidates(const std::vector<config::MicPreference>& prefs,
                                            const std::vector<std::string>& listed_ids) {
  auto enabled = enabled_candidates(prefs);
  std::vector<Candidate> out;
  if (!enabled.empty()) out.assign(enabled.begin() + 1, enabled.end());
  const bool default_named = std::any_of(prefs.begin(), prefs.end(),
                                         [](const auto& p) { return p.device_id == config::kSystemDefaultDeviceId; });
  if (!default_named) out.push_back(std::nullopt);
  for (const auto& id : listed_ids) {
    const bool preferred = std::any_of(prefs.begin(), prefs.end(), [&](const auto& p) { return p.device_id == id; });
    if (!preferred) out.push_back(id);
  }
  return out;
}

std::expected<MicSelfCheckResult, std::string> mic_self_check(AudioContext& ctx,
                                                              const std::vector<config::MicPreference>& prefs,
                                                              const CaptureParams& params) {
  const auto enabled = enabled_candidates(prefs);
  {
    std::string items = "[";
    for (std::size_t i = 0; i < enabled.size(); ++i) {
      if (i) items += ", ";
      items += debug_quote(fmt::format("#{}: {}", i + 1, debug_text(enabled[i])));
    }
    items += "]";
    QV_INFO(kTarget, "Mic self-check: {} enabled preferences (priority order): {}", enabled.size(), items);
  }

  if (!enabled.empty()) {
    const auto& first = enabled.front();
    auto capture = std::make_shared<AudioCapture>(ctx.input, ctx.time, params);
    if (first) capture->set_device_name(*first);
    auto receiver = capture->start();
    if (receiver) {
      // The preferred candidate itself is reported as selected (not the name
      // it resolved to), so a recording on the preferred device never counts
      // as a switch.
      QV_INFO(kTarget, "Mic self-check: priority #1 device {} (resolved={}) opened successfully; skipping startup probe",
              debug_text(first), debug_text(capture->device_name()));
      MicSelfCheckResult result;
      result.receiver = std::move(*receiver);
      result.capture = std::move(capture);
      result.selected_device = first;
      return result;
    }
    QV_WARN(kTarget, "Mic self-check: top-priority device {} failed: {}", debug_text(first),
            receiver.error().message());
  }

  std::vector<std::string> listed;
  if (auto devices = list_input_devices(ctx.input))
    for (const auto& d : *devices) listed.push_back(d.id);
  const auto candidates = remaining_candidates(prefs, listed);

  std::set<std::string> probed;
  std::optional<Probe> best;
  for (const auto& candidate : candidates) {
    auto capture = std::make_shared<AudioCapture>(ctx.input, ctx.time, params);
    if (candidate) capture->set_device_name(*candidate);
    auto receiver = capture->start();
    if (!receiver) {
      QV_WARN(kTarget, "Mic self-check: failed to start candidate {}: {}", debug_text(candidate),
              receiver.error().message());
      continue;
    }
    const auto opened = capture->device_name().value_or("");
    if (probed.contains(opened)) {
      QV_INFO(kTarget, "Mic self-check: skipping candidate {} — same physical device {} already probed",
              debug_text(candidate), debug_text(capture->device_name()));
      capture->stop();
      continue;
    }
    probed.insert(opened);

    Probe p;
    p.candidate = candidate;
    p.capture = std::move(capture);
    p.receiver = std::move(*receiver);
    probe(ctx.time, p);
    const bool healthy = is_healthy(p.max_rms, p.non_zero);
    QV_INFO(kTarget, "Mic self-check candidate {}: chunks={}, non_zero_chunks={}, max_rms={:.6f}, healthy={}",
            debug_text(candidate), p.chunks, p.non_zero, p.max_rms, healthy);
    if (candidate && opened == *candidate) p.selected = candidate;

    if (healthy) {
      if (best) best->capture->stop();
      return std::move(p).into_result();
    }
    if (!best || p.max_rms > best->max_rms) {
      if (best) best->capture->stop();
      best = std::move(p);
    } else {
      p.capture->stop();
    }
  }

  if (!best) return std::unexpected(std::string(kNoMicrophoneError));
  QV_WARN(kTarget, "Mic self-check: no healthy input; using best-effort candidate {} (max_rms={:.6f})",
          debug_text(best->candidate), best->max_rms);
  return std::move(*best).into_result();
}

}  // namespace qv::audio
