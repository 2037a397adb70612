// Our own connection to the accessibility bus, speaking the AT-SPI D-Bus
// interfaces directly through GDBus.
//
// Why not libatspi: its client state (one bus connection attached to the
// default main context, a cache, signal match rules) is process-wide, and
// GTK's accessibility bridge (atk-bridge, which WebKitGTK uses too) drives the
// same state from the main thread. Calling it from our threads makes two
// threads drive one connection. This connection is private
// (g_dbus_connection_new_for_address_sync), subscribes to no signals and
// shares nothing with the bridge, which talks through libdbus.
//
// Threading: every member may be called from any thread; GDBus serialises
// the connection. Each call runs on the calling thread, which blocks for at
// most the call limit (or a shorter limit the caller passes).
// Failure: a peer that lets a call run out is skipped for `kQuietPause` (its
// calls fail at once with kAxCannotComplete), so a walk through a hung
// application costs one call limit. A bus that goes away closes the
// connection; the next call tries to connect again, at most once a second.
// A connection attempt gives up after a second (a bus that takes the
// connection and answers nothing).
// Nothing here aborts the process (the connection does not exit on close).
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.hpp"
#include "platform/quiet_peers.hpp"

namespace qv::platform::linux_backend {

inline constexpr int kAtspiCallLimitMs = 500;
inline constexpr std::chrono::milliseconds kQuietPause{3000};

// An accessible object: the bus name of its application and its object path.
struct AtspiRef {
  std::string name;
  std::string path;
  bool operator==(const AtspiRef&) const = default;
};

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

class AtspiBus {
 public:
  AtspiBus() = default;
  ~AtspiBus();
  AtspiBus(const AtspiBus&) = delete;
  AtspiBus& operator=(const AtspiBus&) = delete;

  // True when connected, or when connecting now works (tried at most once a
  // second). Blocks for the connection attempt (at most about a second).
  bool available();

  // One method call on `ref`. `params` is consumed (floating reference).
  // Errors: kAxCannotComplete (no bus, time-out, quiet peer, connection
  // lost), kAxAttributeUnsupported (the object has no such interface or
  // method, or answered with an error).
  AxResult<Variant> call(const AtspiRef& ref, const char* iface, const char* method, GVariant* params,
                         const GVariantType* reply, int limit_ms = kAtspiCallLimitMs);
  // One property through org.freedesktop.DBus.Properties.Get; the inner value.
  AxResult<Variant> property(const AtspiRef& ref, const char* iface, const char* name,
                             int limit_ms = kAtspiCallLimitMs);

  // The applications on the bus (the registry's children).
  AxResult<std::vector<AtspiRef>> applications(int limit_ms = kAtspiCallLimitMs);
  // The process of a bus name, answered by the bus itself (never by the
  // application, so a hung application costs nothing here). Cached.
  std::optional<int32_t> pid_of(const std::string& name);

  // Number of calls that ran into their limit (for the logs and tests).
  uint64_t timeouts() const;

 private:
  GDBusConnection* connection();  // new reference, or null
  void drop(GDBusConnection* lost);

  mutable std::mutex mutex_;
  GDBusConnection* conn_ = nullptr;                              // guarded by mutex_
  std::optional<std::chrono::steady_clock::time_point> tried_;  // guarded by mutex_
  std::map<std::string, int32_t> pids_;                         // guarded by mutex_
  uint64_t timeouts_ = 0;                                       // guarded by mutex_
  QuietPeers quiet_{kQuietPause};
};

}  // namespace qv::platform::linux_backend
