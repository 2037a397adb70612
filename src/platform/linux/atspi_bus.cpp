#include "platform/linux/atspi_bus.hpp"

#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "core/log/log.hpp"

namespace qv::platform::linux_backend {
namespace {

constexpr const char* kTarget = "murmelin_lib::platform::accessibility";
constexpr int kAddressLimitMs = 2000;
constexpr int kConnectLimitMs = 1000;
constexpr auto kReconnectEvery = std::chrono::seconds(1);

const AtspiRef kRegistryRoot{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

void drop_floating(GVariant* params) {
  if (params) g_variant_unref(g_variant_ref_sink(params));
}

// The accessibility bus's address: the override that every AT-SPI client
// honours, else the session bus's launcher.
std::optional<std::string> bus_address() {
  if (const char* forced = std::getenv("AT_SPI_BUS_ADDRESS"); forced && *forced) return std::string(forced);
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!session || !*session) return std::nullopt;
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  Error err(raw);
  if (!bus) return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                kAddressLimitMs, nullptr, &raw);
  err.reset(raw);
  g_object_unref(bus);
  if (!reply) return std::nullopt;
  Variant owned(reply);
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  if (!address || !*address) return std::nullopt;
  return std::string(address);
}

// A bus whose daemon takes the connection but answers nothing would hold
// the handshake (and every query waiting for the connection) for ever: the
// attempt is cancelled after kConnectLimitMs.
GDBusConnection* connect_private(const std::string& address) {
  GCancellable* cancel = g_cancellable_new();
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread limit([&] {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, std::chrono::milliseconds(kConnectLimitMs), [&] { return done; }))
      g_cancellable_cancel(cancel);
  });
  GError* raw = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, &raw);
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_one();
  limit.join();
  g_object_unref(cancel);
  Error err(raw);
  if (!c) {
    QV_DEBUG(kTarget, "AT-SPI bus not reachable: {}", err ? err->message : "unknown error");
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(c, FALSE);
  return c;
}

bool timed_out(const GError* e) {
  return g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) || g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
}

bool peer_gone(const GError* e) {
  return g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED);
}

}  // namespace

AtspiBus::~AtspiBus() {
  if (conn_) {
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
  }
}

GDBusConnection* AtspiBus::connection() {
  std::lock_guard g(mutex_);
  if (conn_ && g_dbus_connection_is_closed(conn_)) {
    g_object_unref(conn_);
    conn_ = nullptr;
  }
  if (!conn_) {
    const auto now = std::chrono::steady_clock::now();
    if (tried_ && now - *tried_ < kReconnectEvery) return nullptr;
    tried_ = now;
    if (auto address = bus_address()) conn_ = connect_private(*address);
    if (conn_) pids_.clear();  // another bus: names mean other processes
    else tried_ = std::chrono::steady_clock::now();  // the next try a second after this one gave up
  }
  return conn_ ? static_cast<GDBusConnection*>(g_object_ref(conn_)) : nullptr;
}

void AtspiBus::drop(GDBusConnection* lost) {
  std::lock_guard g(mutex_);
  if (conn_ != lost) return;
  QV_WARN(kTarget, "AT-SPI bus connection lost; accessibility queries answer nothing until it is back");
  g_object_unref(conn_);
  conn_ = nullptr;
  tried_ = std::chrono::steady_clock::now();
}

bool AtspiBus::available() {
  GDBusConnection* c = connection();
  if (!c) return false;
  g_object_unref(c);
  return true;
}

AxResult<Variant> AtspiBus::call(const AtspiRef& ref, const char* iface, const char* method, GVariant* params,
                                 const GVariantType* reply, int limit_ms) {
  if (ref.name.empty() || quiet_.is_quiet(ref.name, std::chrono::steady_clock::now())) {
    drop_floating(params);
    return std::unexpected(kAxCannotComplete);
  }
  GDBusConnection* c = connection();
  if (!c) {
    drop_floating(params);
    return std::unexpected(kAxCannotComplete);
  }
  GError* raw = nullptr;
  // Only the registry may be started on demand; applications are unique names.
  const auto flags = ref.name.starts_with(':') ? G_DBUS_CALL_FLAGS_NO_AUTO_START : G_DBUS_CALL_FLAGS_NONE;
  GVariant* answer = g_dbus_connection_call_sync(c, ref.name.c_str(), ref.path.c_str(), iface, method, params, reply,
                                                 flags, limit_ms, nullptr, &raw);
  Error err(raw);
  const bool closed = !answer && g_dbus_connection_is_closed(c);
  if (closed) drop(c);
  g_object_unref(c);
  if (answer) {
    quiet_.note_answer(ref.name);
    return Variant(answer);
  }
  if (closed || peer_gone(err.get())) return std::unexpected(kAxCannotComplete);
  if (timed_out(err.get())) {
    quiet_.note_timeout(ref.name, std::chrono::steady_clock::now());
    {
      std::lock_guard g(mutex_);
      ++timeouts_;
    }
    QV_WARN(kTarget, "AT-SPI: {} did not answer {}.{} within {}ms; skipping it for {}ms", ref.name, iface, method,
            limit_ms, kQuietPause.count());
    return std::unexpected(kAxCannotComplete);
  }
  return std::unexpected(kAxAttributeUnsupported);
}

AxResult<Variant> AtspiBus::property(const AtspiRef& ref, const char* iface, const char* name, int limit_ms) {
  auto r = call(ref, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, name),
                G_VARIANT_TYPE("(v)"), limit_ms);
  if (!r) return r;
  GVariant* inner = nullptr;
  g_variant_get(r->get(), "(v)", &inner);
  return Variant(inner);
}

AxResult<std::vector<AtspiRef>> AtspiBus::applications(int limit_ms) {
  auto r = call(kRegistryRoot, "org.a11y.atspi.Accessible", "GetChildren", nullptr, G_VARIANT_TYPE("(a(so))"),
                limit_ms);
  if (!r) return std::unexpected(r.error());
  std::vector<AtspiRef> apps;
  GVariantIter* it = nullptr;
  g_variant_get(r->get(), "(a(so))", &it);
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  while (g_variant_iter_loop(it, "(&s&o)", &name, &path)) apps.push_back(AtspiRef{name, path});
  g_variant_iter_free(it);
  return apps;
}

std::optional<int32_t> AtspiBus::pid_of(const std::string& name) {
  {
    std::lock_guard g(mutex_);
    if (auto it = pids_.find(name); it != pids_.end()) return it->second;
  }
  const AtspiRef daemon{"org.freedesktop.DBus", "/org/freedesktop/DBus"};
  auto r = call(daemon, "org.freedesktop.DBus", "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()),
                G_VARIANT_TYPE("(u)"));
  if (!r) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(r->get(), "(u)", &pid);
  std::lock_guard g(mutex_);
  // Unique names are never reused on a bus; forget them all now and then.
  if (pids_.size() > 512) pids_.clear();
  pids_[name] = static_cast<int32_t>(pid);
  return static_cast<int32_t>(pid);
}

uint64_t AtspiBus::timeouts() const {
  std::lock_guard g(mutex_);
  return timeouts_;
}

}  // namespace qv::platform::linux_backend
