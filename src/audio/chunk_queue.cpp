#include "audio/chunk_queue.hpp"

namespace qv::audio {

RecvStatus ChunkReceiver::try_recv(AudioChunk& out) {
  if (!core_) return RecvStatus::Disconnected;
  std::lock_guard lock(core_->mutex);
  if (!core_->items.empty()) {
    out = std::move(core_->items.front());
    core_->items.pop_front();
    return RecvStatus::Chunk;
  }
  return core_->sender_gone ? RecvStatus::Disconnected : RecvStatus::Empty;
}

RecvStatus ChunkReceiver::recv_for(AudioChunk& out, std::chrono::milliseconds timeout) {
  if (!core_) return RecvStatus::Disconnected;
  std::unique_lock lock(core_->mutex);
  core_->ready.wait_for(lock, timeout, [&] { return !core_->items.empty() || core_->sender_gone; });
  if (!core_->items.empty()) {
    out = std::move(core_->items.front());
    core_->items.pop_front();
    return RecvStatus::Chunk;
  }
  return core_->sender_gone ? RecvStatus::Disconnected : RecvStatus::Empty;
}

void ChunkReceiver::wait_for_chunk(std::chrono::milliseconds timeout) {
  if (!core_) return;
  std::unique_lock lock(core_->mutex);
  core_->ready.wait_for(lock, timeout, [&] { return !core_->items.empty() || core_->sender_gone; });
}

std::size_t ChunkReceiver::size() const {
  if (!core_) return 0;
  std::lock_guard lock(core_->mutex);
  return core_->items.size();
}

ChunkSender::~ChunkSender() {
  {
    std::lock_guard lock(core_->mutex);
    core_->sender_gone = true;
  }
  core_->ready.notify_all();
}

bool ChunkSender::try_send(AudioChunk chunk) {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->items.size() >= core_->capacity) return false;
    core_->items.push_back(std::move(chunk));
  }
  core_->ready.notify_one();
  return true;
}

ChunkChannel make_chunk_channel(std::size_t capacity) {
  auto core = std::make_shared<detail::ChunkQueueCore>(capacity == 0 ? 1 : capacity);
  return {std::make_unique<ChunkSender>(core), ChunkReceiver(core)};
}

}  // namespace qv::audio
