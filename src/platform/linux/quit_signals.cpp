#include "platform/linux/quit_signals.hpp"

#include <glib-unix.h>
#include <signal.h>

#include "core/log/log.hpp"

namespace qv::platform::gtk {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::shell";
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

const char* signal_name(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
  }
  return "a signal";
}

struct Taken {
  QuitSignals* self;
  int sig;
};

}  // namespace

QuitSignals::QuitSignals(std::function<void()> quit) : quit_(std::move(quit)) {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    auto* taken = new Taken{this, kSignals[i]};
    sources_[i] = g_unix_signal_add_full(
        G_PRIORITY_HIGH,
        kSignals[i],
        [](gpointer p) -> gboolean {
          auto* t = static_cast<Taken*>(p);
          t->self->on_signal(t->sig);
          return G_SOURCE_REMOVE;
        },
        taken, [](gpointer p) { delete static_cast<Taken*>(p); });
  }
}

QuitSignals::~QuitSignals() { release(); }

void QuitSignals::on_signal(int sig) {
  QV_INFO(kTarget, "Quitting on {}", signal_name(sig));
  release();
  if (quit_) quit_();
}

// GLib gives a signal its default action back once its last source is gone.
void QuitSignals::release() {
  for (auto& id : sources_) {
    if (id != 0) g_source_remove(id);
    id = 0;
  }
}

}  // namespace qv::platform::gtk
