#include "audio/opus_encoder.hpp"

#include <limits>
#include <string_view>

#include <fmt/format.h>
#include <opus.h>

#include "core/log/log.hpp"

namespace qv::audio {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::audio::opus_encoder";

// libopus failures read "<call>: <opus_strerror>", e.g.
// "opus_encoder_ctl(OPUS_SET_BITRATE_REQUEST): invalid argument".
std::string opus_failure(std::string_view call, int code) { return fmt::format("{}: {}", call, opus_strerror(code)); }

AppError encoding_error(std::string text) { return AudioError::encoding(std::move(text)); }

double kib(std::uint64_t bytes) { return static_cast<double>(bytes) / 1024.0; }

}  // namespace

std::string format_average_bytes(double average) { return fmt::format("{}", average); }

namespace {
::OpusEncoder* native(void* p) { return static_cast<::OpusEncoder*>(p); }
}  // namespace

void OpusEncoder::Destroy::operator()(Native* e) const { opus_encoder_destroy(native(e)); }

OpusEncoder::OpusEncoder(std::unique_ptr<Native, Destroy> encoder, std::size_t frame_samples,
                         std::uint16_t frame_ms)
    : encoder_(std::move(encoder)), frame_samples_(frame_samples), frame_ms_(frame_ms) {
  buffer_.reserve(2 * frame_samples_);
}

OpusEncoder::~OpusEncoder() = default;

Result<OpusEncoder> OpusEncoder::create(const OpusConfig& config) {
  int err = OPUS_OK;
  std::unique_ptr<Native, Destroy> enc(
      reinterpret_cast<Native*>(opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_VOIP, &err)));
  if (!enc || err != OPUS_OK) {
    return fail(encoding_error(fmt::format("Failed to create Opus encoder: {}",
                                           opus_failure("opus_encoder_create", err != OPUS_OK ? err : OPUS_ALLOC_FAIL))));
  }
  if (config.frame_ms != 20 && config.frame_ms != 40 && config.frame_ms != 60) {
    return fail(encoding_error(fmt::format("Unsupported Opus frame_ms: {} (expected 20/40/60)", config.frame_ms)));
  }
  const std::size_t frame_samples = std::size_t{config.frame_ms} * (kSampleRate / 1000);

  struct Setting {
    const char* label;
    const char* request;
    int id;
    std::int64_t value;
  };
  const Setting settings[] = {
      {"set_bitrate", "OPUS_SET_BITRATE_REQUEST", OPUS_SET_BITRATE_REQUEST, config.bitrate},
      {"set_vbr", "OPUS_SET_VBR_REQUEST", OPUS_SET_VBR_REQUEST, 1},
      {"set_signal", "OPUS_SET_SIGNAL_REQUEST", OPUS_SET_SIGNAL_REQUEST, OPUS_SIGNAL_VOICE},
      {"set_complexity", "OPUS_SET_COMPLEXITY_REQUEST", OPUS_SET_COMPLEXITY_REQUEST, config.complexity},
      {"set_inband_fec", "OPUS_SET_INBAND_FEC_REQUEST", OPUS_SET_INBAND_FEC_REQUEST, config.inband_fec ? 1 : 0},
      {"set_dtx", "OPUS_SET_DTX_REQUEST", OPUS_SET_DTX_REQUEST, config.dtx ? 1 : 0},
  };
  for (const auto& s : settings) {
    // A value beyond opus_int32 would wrap into libopus's special values
    // (-1 = maximum, -1000 = automatic); reject it as libopus rejects any
    // other out-of-range argument.
    const int rc = s.value > std::numeric_limits<opus_int32>::max()
                       ? OPUS_BAD_ARG
                       : opus_encoder_ctl(native(enc.get()), s.id, static_cast<opus_int32>(s.value));
    if (rc != OPUS_OK) {
      return fail(encoding_error(
          fmt::format("{}: {}", s.label, opus_failure(fmt::format("opus_encoder_ctl({})", s.request), rc))));
    }
  }

  QV_INFO(kTarget, "Opus encoder created: {}Hz, {}ch, {}bps VBR, frame={}samples ({}ms), complexity={}, fec={}, dtx={}",
          kSampleRate, 1, config.bitrate, frame_samples, config.frame_ms, config.complexity, config.inband_fec,
          config.dtx);
  return OpusEncoder(std::move(enc), frame_samples, config.frame_ms);
}

int OpusEncoder::encode_frame(const float* frame, OpusPacket& out) {
  out.resize(kMaxPacketBytes);
  const int n = opus_encode_float(native(encoder_.get()), frame, static_cast<int>(frame_samples_ / channels_), out.data(),
                                  static_cast<opus_int32>(out.size()));
  if (n >= 0) out.resize(static_cast<std::size_t>(n));
  return n;
}

Result<std::vector<OpusPacket>> OpusEncoder::encode(std::span<const float> samples) {
  buffer_.insert(buffer_.end(), samples.begin(), samples.end());
  std::vector<OpusPacket> packets;
  std::size_t consumed = 0;
  int failure = 0;
  while (buffer_.size() - consumed >= frame_samples_) {
    OpusPacket packet;
    const int n = encode_frame(buffer_.data() + consumed, packet);
    consumed += frame_samples_;
    if (n < 0) {
      failure = n;
      break;
    }
    packets.push_back(std::move(packet));
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed));
  if (failure < 0) {
    return fail(encoding_error(fmt::format("Opus encode error: {}", opus_failure("opus_encode_float", failure))));
  }

  // Counters move only for packets handed out, so the logs match what was sent.
  for (const auto& packet : packets) {
    ++frames_;
    total_bytes_ += packet.size();
    if (frames_ == 1) QV_INFO(kTarget, "Opus: first frame encoded → {} bytes", packet.size());
    if (frames_ % 250 == 0) {
      QV_INFO(kTarget, "Opus: {} frames ({}ms), {:.1f}KB total, avg {} bytes/frame", frames_, frame_ms_,
              kib(total_bytes_), format_average_bytes(static_cast<double>(total_bytes_) / static_cast<double>(frames_)));
    }
  }
  return packets;
}

Result<std::vector<OpusPacket>> OpusEncoder::flush() {
  if (buffer_.empty()) {
    QV_INFO(kTarget, "Opus flush: nothing to flush ({} frames, {:.1f}KB total)", frames_, kib(total_bytes_));
    return std::vector<OpusPacket>{};
  }
  auto packets = encode({});
  if (!packets) {
    buffer_.clear();
    return packets;
  }
  if (buffer_.empty()) return packets;
  const std::size_t padded = frame_samples_ - buffer_.size();
  buffer_.resize(frame_samples_, 0.0f);
  OpusPacket packet;
  const int n = encode_frame(buffer_.data(), packet);
  buffer_.clear();
  if (n < 0) {
    return fail(encoding_error(fmt::format("Opus flush encode error: {}", opus_failure("opus_encode_float", n))));
  }
  ++frames_;
  total_bytes_ += packet.size();
  QV_INFO(kTarget, "Opus flush: padded {} samples → {} bytes ({} total frames, {:.1f}KB total)", padded, packet.size(),
          frames_, kib(total_bytes_));
  packets->push_back(std::move(packet));
  return packets;
}

}  // namespace qv::audio
