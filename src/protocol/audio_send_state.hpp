// The client's audio-sending members for one recording round: transport,
// encoder, PCM batch and the backpressure bookkeeping the frame-size
// adaptation reads. One per client handle, shared by its copies.
//
// Thread-safety: atomics, or guarded by the mutex next to them. The encoder
// and batch mutexes are held only while encoding or appending and queueing
// the result (never waiting); take both only through close_gate.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "audio/opus_encoder.hpp"
#include "runtime/clock.hpp"

namespace qv::protocol {

class WebSocketClient;

// What a recording round chose before START_MIC.
struct AudioRoundSettings {
  bool opus_transport = true;  // false: raw PCM batches for a local service
  bool adaptive = false;
  std::uint16_t frame_ms = 20;
  std::uint16_t max_frame_ms = 20;
  std::uint32_t bitrate_bps = 24000;
};

// The frame-size adaptation's entry points, called from the send path. Both
// run on the caller's thread and must not block; unset hooks do nothing.
struct FrameAdaptationHooks {
  // Starts the network probe of the connection (the send path has already set
  // the probe-running flag).
  std::function<void(const WebSocketClient&)> start_probe = {};
  // Asks for another frame length; the outcome is ignored by the send path.
  std::function<void(const WebSocketClient&, std::uint16_t frame_ms, std::string_view reason)> switch_frame_ms = {};
};

// Full-queue packets in a row that lengthen the Opus frame.
inline constexpr std::uint32_t kBackpressureSwitchCount = 8;
inline constexpr std::uint16_t kBackpressureFrameMs = 60;

struct AudioSendState {
  // From a round's start until its end (STOP_MIC, discard, any session end).
  // Audio outside a round is never sent, whenever SERVER_READY comes.
  std::atomic<bool> round_open{false};
  std::atomic<bool> opus_transport{true};
  std::atomic<bool> adaptive{false};
  std::atomic<bool> probe_running{false};
  // Moves on whenever a round starts or ends, so that a probe still waiting
  // out its window after its round knows to stop.
  std::atomic<std::uint64_t> probe_generation{0};
  std::atomic<std::uint16_t> frame_ms{20};
  std::atomic<std::uint16_t> max_frame_ms{20};
  std::atomic<std::uint32_t> bitrate_bps{24000};
  std::atomic<std::uint32_t> consecutive_backpressure{0};
  std::atomic<std::uint64_t> good_windows{0};

  std::mutex encoder_mutex;
  std::optional<audio::OpusEncoder> encoder;

  std::mutex pcm_mutex;
  std::string pcm_batch;

  std::mutex instants_mutex;
  std::optional<runtime::SteadyTime> last_backpressure;
  std::optional<runtime::SteadyTime> last_frame_switch;

  std::mutex hooks_mutex;
  FrameAdaptationHooks hooks;

  // One more full-queue packet: true when this one should switch the frame
  // length (the count then restarts at 0).
  bool note_backpressure() {
    if (consecutive_backpressure.fetch_add(1) + 1 < kBackpressureSwitchCount) return false;
    consecutive_backpressure = 0;
    return true;
  }
  // An accepted packet ends a run of full-queue packets.
  void note_accepted() {
    if (consecutive_backpressure.load() != 0) consecutive_backpressure = 0;
  }

  FrameAdaptationHooks adaptation_hooks() {
    std::lock_guard lock(hooks_mutex);
    return hooks;
  }
  void set_adaptation_hooks(FrameAdaptationHooks h) {
    std::lock_guard lock(hooks_mutex);
    hooks = std::move(h);
  }

  // Runs `close` (which shuts the audio gate) while no chunk is between its
  // gate check and its queueing: the send path checks and queues under the
  // encoder's (Opus) or the batch's (PCM) lock. Once this returns, the packet
  // counter holds every frame the gate let through.
  template <class F>
  void close_gate(F&& close) {
    std::scoped_lock lock(encoder_mutex, pcm_mutex);
    close();
  }

  // The round's probe ends (within its window): at every round start and end.
  void end_probe() {
    probe_running = false;
    ++probe_generation;
  }

  // Round bookkeeping cleared for a new or closed connection; the transport
  // choice and the encoder stay until the next round sets them.
  void reset_for_connection() {
    round_open = false;  // a round starts on a connection, after it
    end_probe();
    good_windows = 0;
    consecutive_backpressure = 0;
    {
      std::lock_guard lock(pcm_mutex);
      pcm_batch.clear();
    }
    std::lock_guard lock(instants_mutex);
    last_backpressure.reset();
    last_frame_switch.reset();
  }
};

}  // namespace qv::protocol
