// Opus encoding of the 16 kHz mono float stream sent to the recognition service.
//
// OpusEncoder buffers samples until a whole frame (20, 40 or 60 ms) is
// available and turns each frame into one packet of at most 1024 bytes.
// Thread-safety: none; one caller at a time (the streaming client keeps it
// behind its own lock). Movable, not copyable; the libopus state is owned and
// destroyed with the object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/errors/app_error.hpp"

namespace qv::audio {

struct OpusConfig {
  std::uint32_t bitrate = 24000;  // bits per second; libopus judges the range
  std::uint16_t frame_ms = 20;    // 20, 40 or 60
  std::uint8_t complexity = 5;    // 0..10
  bool inband_fec = false;
  bool dtx = false;
};

using OpusPacket = std::vector<std::uint8_t>;

class OpusEncoder {
 public:
  static constexpr std::uint32_t kSampleRate = 16000;
  static constexpr std::size_t kMaxPacketBytes = 1024;

  // Fails with AudioError::Encoding carrying the failing step and libopus's
  // text; nothing stays allocated on failure.
  static Result<OpusEncoder> create(const OpusConfig& config);

  OpusEncoder(OpusEncoder&&) noexcept = default;
  OpusEncoder& operator=(OpusEncoder&&) noexcept = default;
  ~OpusEncoder();

  // Appends the samples and encodes every whole frame. On failure the packets
  // of this call are dropped and the counters stay as they were.
  Result<std::vector<OpusPacket>> encode(std::span<const float> samples);

  // Encodes what is buffered: the whole frames as they are, then the rest
  // padded with zeros to one frame. More than one frame can be buffered only
  // after `carry_in` from an encoder with longer frames. Empty when nothing is
  // buffered. The buffer is empty afterwards, whatever the outcome.
  Result<std::vector<OpusPacket>> flush();

  std::uint64_t frames() const { return frames_; }
  std::uint64_t total_bytes() const { return total_bytes_; }
  std::uint16_t frame_ms() const { return frame_ms_; }
  std::size_t frame_samples() const { return frame_samples_; }
  std::size_t buffered_samples() const { return buffer_.size(); }
  // Hands the samples of the partial frame over (the buffer is empty
  // afterwards), so that a replacement encoder can carry them on.
  std::vector<float> take_buffered() { return std::exchange(buffer_, {}); }
  // Puts samples in front of everything buffered; they are encoded by the next
  // `encode` (or `flush`) call.
  void carry_in(std::span<const float> samples) { buffer_.insert(buffer_.begin(), samples.begin(), samples.end()); }
  // The libopus encoder (an ::OpusEncoder*), for read-back queries
  // (OPUS_GET_*) only. Kept untyped so this header does not declare libopus's
  // global OpusEncoder next to ours.
  void* native_handle() const { return encoder_.get(); }

 private:
  struct Native;  // the libopus encoder
  struct Destroy {
    void operator()(Native* e) const;
  };

  OpusEncoder(std::unique_ptr<Native, Destroy> encoder, std::size_t frame_samples, std::uint16_t frame_ms);
  // Encodes exactly one frame from `frame`; a negative libopus code on failure.
  int encode_frame(const float* frame, OpusPacket& out);

  std::vector<float> buffer_;
  std::unique_ptr<Native, Destroy> encoder_;
  std::uint8_t channels_ = 1;
  std::size_t frame_samples_;
  std::uint64_t frames_ = 0;
  std::uint64_t total_bytes_ = 0;
  std::uint16_t frame_ms_;
};

// The bytes-per-packet average of the progress log: the shortest decimal
// that reads back as the same double, without a fraction when whole ("46", "46.5").
std::string format_average_bytes(double average);

}  // namespace qv::audio
