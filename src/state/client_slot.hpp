// The slot of the streaming client, which the state holds without seeing
// into: the client's type belongs to the protocol layer above. It behaves as
// Guarded<std::optional<Client>>: the handle is copied in and out under the
// slot's own reader-writer lock, never across a wait, and a handle replaced
// by set/exchange/take is destroyed after the lock is released.
//
// The value lives on the heap, made by the member templates that store it;
// those and the readers are instantiated by their callers, where Client is
// complete. The state itself only reads the connection state (its snapshot),
// through a function recorded by the writers. Client must be copyable and
// answer `connection_state()`.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "state/states.hpp"

namespace qv::state {

template <class Client>
class ClientSlot {
  using Value = std::optional<Client>;

 public:
  ClientSlot() = default;
  explicit ClientSlot(Value value) : value_(make(std::move(value))), state_of_(&state_of) {}
  ClientSlot(const ClientSlot&) = delete;
  ClientSlot& operator=(const ClientSlot&) = delete;

  Value get() const {
    std::shared_lock lock(mutex_);
    return value_ ? *value_ : Value();
  }

  void set(Value value) { (void)exchange(std::move(value)); }

  // Replaces the handle and returns the previous one.
  Value exchange(Value value) {
    std::shared_ptr<Value> swapped = make(std::move(value));
    {
      std::unique_lock lock(mutex_);
      std::swap(value_, swapped);
      state_of_ = &state_of;
    }
    return swapped ? std::move(*swapped) : Value();
  }

  Value take() { return exchange(std::nullopt); }

  template <class F>
  decltype(auto) with_read(F&& f) const {
    static const Value kNone;
    std::shared_lock lock(mutex_);
    return std::forward<F>(f)(value_ ? static_cast<const Value&>(*value_) : kNone);
  }

  template <class F>
  decltype(auto) with_write(F&& f) {
    std::unique_lock lock(mutex_);
    if (!value_) value_ = make(std::nullopt);
    state_of_ = &state_of;
    return std::forward<F>(f)(*value_);
  }

  // The read lock held for as long as the view lives (the snapshot's fixed order).
  class ReadView {
   public:
    explicit ReadView(const ClientSlot& slot) : lock_(slot.mutex_), slot_(slot) {}
    ConnectionState connection_state() const {
      return slot_.value_ ? slot_.state_of_(slot_.value_.get()) : ConnectionState::Disconnected;
    }

   private:
    std::shared_lock<std::shared_mutex> lock_;
    const ClientSlot& slot_;
  };
  ReadView read() const { return ReadView(*this); }

 private:
  static std::shared_ptr<Value> make(Value value) { return std::make_shared<Value>(std::move(value)); }
  static ConnectionState state_of(const Value* v) {
    return *v ? (*v)->connection_state() : ConnectionState::Disconnected;
  }

  mutable std::shared_mutex mutex_;
  std::shared_ptr<Value> value_;  // none until the first write
  ConnectionState (*state_of_)(const Value*) = nullptr;  // set with value_
};

}  // namespace qv::state
