#include "platform/linux/logind_wake.hpp"

#include <gio/gio.h>

#include "core/log/log.hpp"

namespace qv::platform::linux_backend {
namespace {

constexpr const char* kTarget = "murmelin_lib::platform::input";

}  // namespace

struct LogindWake::Bus {
  GDBusConnection* connection = nullptr;
  guint subscription = 0;
  std::function<void()> on_wake;

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer self) {
    gboolean going_to_sleep = TRUE;
    g_variant_get(parameters, "(b)", &going_to_sleep);
    auto* bus = static_cast<Bus*>(self);
    if (!going_to_sleep && bus->on_wake) bus->on_wake();
  }

  void unsubscribe() {
    if (connection != nullptr && subscription != 0) g_dbus_connection_signal_unsubscribe(connection, subscription);
    subscription = 0;
  }
};

LogindWake::LogindWake() : bus_(std::make_unique<Bus>()) {}

LogindWake::~LogindWake() {
  bus_->unsubscribe();
  if (bus_->connection != nullptr) g_object_unref(bus_->connection);
}

void LogindWake::subscribe(std::function<void()> on_wake) {
  bus_->unsubscribe();
  bus_->on_wake = std::move(on_wake);
  if (!bus_->on_wake) return;
  if (bus_->connection == nullptr) {
    GError* error = nullptr;
    bus_->connection = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (bus_->connection == nullptr) {
      QV_INFO(kTarget, "No system bus for wake notices ({}); the touchpad is re-registered only after silence",
              error != nullptr ? error->message : "unknown");
      if (error != nullptr) g_error_free(error);
      return;
    }
  }
  bus_->subscription = g_dbus_connection_signal_subscribe(
      bus_->connection, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
      "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Bus::on_signal, bus_.get(), nullptr);
}

}  // namespace qv::platform::linux_backend
