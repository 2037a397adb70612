// The bounded hand-over of chunks from a capture stream to its one consumer.
// The sending end lives in the stream's callback and never waits; the
// receiving end is a shared handle. When the sending end is gone (the stream
// was released) the receiver reports Disconnected once it is drained.
//
// Thread-safety: one sender thread and any number of receiver handles.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "audio/audio_chunk.hpp"

namespace qv::audio {

inline constexpr std::size_t kChunkQueueCapacity = 64;

namespace detail {
struct ChunkQueueCore {
  explicit ChunkQueueCore(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<AudioChunk> items;
  std::size_t capacity;
  bool sender_gone = false;
};
}  // namespace detail

enum class RecvStatus { Chunk, Empty, Disconnected };

class ChunkReceiver {
 public:
  ChunkReceiver() = default;
  explicit ChunkReceiver(std::shared_ptr<detail::ChunkQueueCore> core) : core_(std::move(core)) {}

  bool valid() const { return core_ != nullptr; }
  // Never waits. Empty while the sender may still send; Disconnected when
  // the sender is gone and nothing is left (also for an invalid handle).
  RecvStatus try_recv(AudioChunk& out);
  // Waits up to `timeout` (real time) for a chunk or a disconnect.
  RecvStatus recv_for(AudioChunk& out, std::chrono::milliseconds timeout);
  // Waits up to `timeout` (real time) until a chunk is queued or the sender
  // is gone; takes nothing.
  void wait_for_chunk(std::chrono::milliseconds timeout);
  std::size_t size() const;
  bool same_queue(const ChunkReceiver& other) const { return core_ == other.core_; }

 private:
  std::shared_ptr<detail::ChunkQueueCore> core_;
};

class ChunkSender {
 public:
  explicit ChunkSender(std::shared_ptr<detail::ChunkQueueCore> core) : core_(std::move(core)) {}
  ~ChunkSender();
  ChunkSender(const ChunkSender&) = delete;
  ChunkSender& operator=(const ChunkSender&) = delete;
  // False when the queue is full: the chunk is dropped.
  bool try_send(AudioChunk chunk);

 private:
  std::shared_ptr<detail::ChunkQueueCore> core_;
};

struct ChunkChannel {
  std::unique_ptr<ChunkSender> sender;
  ChunkReceiver receiver;
};
ChunkChannel make_chunk_channel(std::size_t capacity = kChunkQueueCapacity);

}  // namespace qv::audio
