// The slot of the streaming client, which the state holds without seeing
// into: the client's type belongs to the protocol layer above. It behaves as
// Guarded<std::optional<Client>>: a handle is copied in and out under the
// slot's own reader-writer lock, never across a wait, and a replaced handle
// is destroyed after the lock is released.
//
// The member templates that touch a Client are instantiated by their callers,
// where the type is complete; the state itself only reads the connection
// state (for its snapshot), through a function recorded with each handle.
// Client must be copyable and answer `connection_state()`.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <type_traits>
#include <utility>

#include "state/states.hpp"

namespace qv::state {

template <class Client>
class ClientSlot {
  struct Held;

 public:
  ClientSlot() = default;
  explicit ClientSlot(std::optional<Client> value) : held_(hold(std::move(value))) {}
  ClientSlot(const ClientSlot&) = delete;
  ClientSlot& operator=(const ClientSlot&) = delete;

  std::optional<Client> get() const {
    std::shared_lock lock(mutex_);
    return copy(held_);
  }

  void set(std::optional<Client> value) { (void)exchange(std::move(value)); }

  // Replaces the handle and returns the previous one.
  std::optional<Client> exchange(std::optional<Client> value) {
    Held swapped = hold(std::move(value));
    {
      std::unique_lock lock(mutex_);
      std::swap(held_, swapped);
    }
    return release(std::move(swapped));
  }

  std::optional<Client> take() { return exchange(std::nullopt); }

  // `f` gets the handle (a copy: a handle shares its connection) under the read lock.
  template <class F>
  decltype(auto) with_read(F&& f) const {
    std::shared_lock lock(mutex_);
    const std::optional<Client> value = copy(held_);
    return std::forward<F>(f)(value);
  }

  // `f` may replace or clear the handle; the replaced one dies after the lock.
  template <class F>
  decltype(auto) with_write(F&& f) {
    Held old;
    std::unique_lock lock(mutex_);
    std::optional<Client> value = copy(held_);
    if constexpr (std::is_void_v<std::invoke_result_t<F, std::optional<Client>&>>) {
      std::forward<F>(f)(value);
      old = std::exchange(held_, hold(std::move(value)));
    } else {
      decltype(auto) result = std::forward<F>(f)(value);
      old = std::exchange(held_, hold(std::move(value)));
      return result;
    }
  }

  // The read lock held for as long as the view lives (the snapshot's fixed order).
  class ReadView {
   public:
    explicit ReadView(const ClientSlot& slot) : lock_(slot.mutex_), held_(slot.held_) {}
    bool has_client() const { return held_.client != nullptr; }
    ConnectionState connection_state() const {
      return held_.client ? held_.state_of(*held_.client) : ConnectionState::Disconnected;
    }

   private:
    std::shared_lock<std::shared_mutex> lock_;
    const Held& held_;
  };
  ReadView read() const { return ReadView(*this); }

 private:
  struct Held {
    std::unique_ptr<Client, void (*)(Client*)> client{nullptr, nullptr};
    ConnectionState (*state_of)(const Client&) = nullptr;
  };

  static void destroy(Client* c) { delete c; }
  static ConnectionState state_of(const Client& c) { return c.connection_state(); }

  static Held hold(std::optional<Client> value) {
    Held h;
    if (value) h = Held{{new Client(std::move(*value)), &destroy}, &state_of};
    return h;
  }
  static std::optional<Client> copy(const Held& h) {
    return h.client ? std::optional<Client>(*h.client) : std::nullopt;
  }
  static std::optional<Client> release(Held h) {
    return h.client ? std::optional<Client>(std::move(*h.client)) : std::nullopt;
  }

  mutable std::shared_mutex mutex_;
  Held held_;
};

}  // namespace qv::state
