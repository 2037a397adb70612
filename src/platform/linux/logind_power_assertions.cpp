#include "platform/linux/logind_power_assertions.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include "core/log/log.hpp"

namespace qv::platform::linux_backend {
namespace {

constexpr const char* kTarget = "murmelin_lib::platform::app_nap";
constexpr int kDbusTimeoutMs = 2000;

}  // namespace

LogindPowerAssertions::LogindPowerAssertions(std::string app_name) : app_name_(std::move(app_name)) {}

LogindPowerAssertions::~LogindPowerAssertions() {
  for (auto& [token, fd] : live_) {
    if (fd >= 0) ::close(fd);
  }
  if (bus_ != nullptr) g_object_unref(bus_);
}

GDBusConnection* LogindPowerAssertions::system_bus() {
  if (!bus_tried_) {
    bus_tried_ = true;
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (bus_ == nullptr) {
      QV_DEBUG(kTarget, "No system bus for sleep inhibitors: {}", error != nullptr ? error->message : "unknown");
      if (error != nullptr) g_error_free(error);
    }
  }
  return bus_;
}

int LogindPowerAssertions::inhibit(std::string_view reason) {
  GDBusConnection* bus = system_bus();
  if (bus == nullptr) return -1;
  const std::string why(reason);
  GUnixFDList* out_fds = nullptr;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "sleep:idle", app_name_.c_str(), why.c_str(), "block"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, &out_fds, nullptr, &error);
  if (reply == nullptr) {
    QV_DEBUG(kTarget, "logind inhibitor unavailable: {}", error != nullptr ? error->message : "unknown");
    if (error != nullptr) g_error_free(error);
    return -1;
  }
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  g_variant_unref(reply);
  int fd = -1;
  if (out_fds != nullptr) {
    fd = g_unix_fd_list_get(out_fds, index, nullptr);  // a duplicate we own
    g_object_unref(out_fds);
  }
  return fd;
}

std::optional<PowerAssertions::Token> LogindPowerAssertions::begin(std::uint64_t options, std::string_view reason) {
  if (reason.find('\0') != std::string_view::npos) return std::nullopt;
  std::lock_guard lock(mutex_);
  const int fd = (options & kActivityIdleSystemSleepDisabled) != 0 ? inhibit(reason) : -1;
  const Token token = next_++;
  live_.emplace(token, fd);
  return token;
}

void LogindPowerAssertions::end(Token token) {
  std::lock_guard lock(mutex_);
  auto it = live_.find(token);
  if (it == live_.end()) return;
  if (it->second >= 0) ::close(it->second);
  live_.erase(it);
}

std::size_t LogindPowerAssertions::inhibitors_held() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [token, fd] : live_) n += fd >= 0 ? 1 : 0;
  return n;
}

}  // namespace qv::platform::linux_backend
