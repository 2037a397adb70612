#include "app/input_triggers.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "config/settings_ops.hpp"
#include "core/log/log.hpp"
#include "desktop/mouse_trigger.hpp"
#include "desktop/touch_poller.hpp"
#include "desktop/touch_supervisor.hpp"
#include "desktop/trigger_thresholds.hpp"
#include "platform/app_nap.hpp"

namespace qv::app {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::desktop::trigger_monitor";
constexpr std::uint64_t kMonitorRetryMaxMs = 30000;

}  // namespace

struct InputTriggers::Impl final : platform::InputListener, std::enable_shared_from_this<InputTriggers::Impl> {
  // The touch source's listener (its loss notice has the same signature as
  // the input monitor's, so it cannot be the same object).
  struct TouchForward final : platform::TouchListener {
    Impl& impl;
    explicit TouchForward(Impl& i) : impl(i) {}
    void on_frame(std::span<const platform::TouchContact> c) override { impl.on_frame(c); }
    void on_lost(std::string_view reason) override { impl.on_lost_touch(reason); }
  };

  explicit Impl(InputTriggersDeps d)
      : deps(std::move(d)),
        typing(typing_stats, deps.app, deps.events, deps.queries),
        mouse(deps.sink),
        gesture(worker),
        poller(gesture, worker, deps.sink),
        supervisor(worker) {}

  using Cycle = void (Impl::*)();

  std::uint64_t now_ms() const { return runtime::unix_millis(deps.clock); }

  // Runs `cycle` after `ms` through `runner`, unless stopped by then. The
  // pending timer is remembered in `slot` so that stop can withdraw it.
  void schedule(std::uint64_t ms, Cycle cycle, const Runner& runner, runtime::TimerId& slot) {
    std::lock_guard lock(mutex);
    if (stopped) return;
    std::weak_ptr<Impl> weak = weak_from_this();
    slot = deps.clock.schedule_after(std::chrono::milliseconds(ms), [weak, cycle, runner] {
      runner([weak, cycle] {
        if (auto self = weak.lock()) self->run(cycle);
      });
    });
  }

  // Each chain has a lock of its own: the poll task runs on the io thread and
  // must never wait behind a typing check held up by a desktop query.
  std::mutex& lock_of(Cycle cycle) {
    if (cycle == &Impl::poll_cycle) return poll_mutex;
    if (cycle == &Impl::typing_cycle) return typing_mutex;
    return worker_mutex;
  }

  void run(Cycle cycle) {
    std::lock_guard lock(lock_of(cycle));
    if (stopped.load()) return;
    (this->*cycle)();
  }

  // ---- the input monitor (keys, buttons, scrolling) ----
  bool ensure_monitor() {
    if (monitor_started) return true;
    if (deps.ports.monitor == nullptr) {
      monitor_error = "no input monitor on this desktop";
      return false;
    }
    auto r = deps.ports.monitor->start(*this);
    if (!r) {
      monitor_error = r.error();
      return false;
    }
    monitor_started = true;
    return true;
  }

  void on_button(int button, bool down) override {
    if (!mouse_on.load()) return;
    mouse.on_button(button, down, deps.app.read_settings().voice_input_trigger.mouse);
  }
  void on_scroll(double lines) override {
    if (mouse_on.load()) mouse.on_scroll(lines);
  }
  void on_key_down() override {
    if (typing_on.load()) desktop::on_key_down(typing_stats, now_ms());
  }
  void on_lost(std::string_view reason) override {
    QV_WARN(kTarget, "Input monitor lost its connection ({}); restarting in {}ms", reason, monitor_retry_ms);
    mouse.on_lost();
    schedule(monitor_retry_ms, &Impl::restart_monitor, deps.run_blocking, restart_timer);
  }

  void restart_monitor() {
    deps.ports.monitor->stop();
    if (auto r = deps.ports.monitor->start(*this); r) {
      QV_INFO(kTarget, "Input monitor restarted");
      monitor_retry_ms = desktop::kBackoffStartMs;
      return;
    } else {
      QV_DEBUG(kTarget, "Input monitor restart failed: {}", r.error());
    }
    monitor_retry_ms = std::min(monitor_retry_ms * 2, kMonitorRetryMaxMs);
    schedule(monitor_retry_ms, &Impl::restart_monitor, deps.run_blocking, restart_timer);
  }

  // ---- typing ----
  void typing_cycle() {
    typing.tick(now_ms());
    schedule(desktop::kTypingCheckMs, &Impl::typing_cycle, deps.run_blocking, typing_timer);
  }

  // ---- touchpad: frames, poll task, worker ----
  void on_frame(std::span<const platform::TouchContact> contacts) { gesture.on_frame(contacts, now_ms()); }
  void on_lost_touch(std::string_view reason) {
    QV_WARN(kTarget, "Touchpad trigger monitor: {}; the touchpad trigger is off until a touchpad is back", reason);
    touch_lost.store(true);
  }

  void poll_cycle() {
    const config::Settings s = deps.app.read_settings();
    mouse.on_setting(s.voice_input_trigger.mouse);
    follow_activity(s);
    const std::uint64_t sleep = poller.tick(s.voice_input_trigger.touchpad, now_ms());
    schedule(sleep, &Impl::poll_cycle, deps.post, poll_timer);
  }

  void follow_activity(const config::Settings& s) {
    const bool on = config::input_triggers_enabled(s);
    if (activity == on) return;
    activity = on;
    if (deps.set_input_trigger_activity) deps.set_input_trigger_activity(on);
  }

  void worker_cycle();
  std::uint64_t watchdog(config::TouchpadTrigger setting);
  void spawn_worker();
  void stop_worker(std::string_view why);

  InputTriggersDeps deps;
  std::mutex mutex;  // guards the timer slots and `stopped` transitions
  // One cycle of a chain at a time; stop waits for all three. Taken before `mutex`.
  std::mutex poll_mutex;    // the poll task
  std::mutex typing_mutex;  // the typing checks
  std::mutex worker_mutex;  // the touchpad worker and the input monitor's restarts
  std::atomic<bool> stopped{false};
  runtime::TimerId typing_timer = 0, poll_timer = 0, worker_timer = 0, restart_timer = 0;

  bool monitor_started = false;
  std::string monitor_error;
  std::uint64_t monitor_retry_ms = desktop::kBackoffStartMs;
  std::atomic<bool> typing_on{false};
  std::atomic<bool> mouse_on{false};

  desktop::TypingStats typing_stats;
  desktop::TypingMonitor typing;
  desktop::MouseTriggerMonitor mouse;
  desktop::TouchWorkerState worker;
  desktop::TouchGesture gesture;
  desktop::TouchPoller poller;
  desktop::TouchSupervisor supervisor;
  std::optional<bool> activity;
  TouchForward touch_forward{*this};

  // The worker's own bookkeeping (worker cycles only).
  std::atomic<bool> touch_lost{false};
  int spawn_failures = 0;  // since the last start, for warn-once logging
  bool attempted = false;
  bool ran_before = false;
  bool gave_up = false;    // no access: off until the setting changes
  config::TouchpadTrigger gave_up_for = config::TouchpadTrigger::Disabled;
  std::uint64_t retry_ms = desktop::kWatchdogMs;
};

void InputTriggers::Impl::worker_cycle() {
  const auto setting = deps.app.read_settings().voice_input_trigger.touchpad;
  std::uint64_t sleep = desktop::kWatchdogMs;
  if (touch_lost.exchange(false) && worker.running.load()) stop_worker("");
  if (setting == config::TouchpadTrigger::Disabled) {
    if (worker.running.load()) stop_worker("Touchpad trigger monitor stopped (touchpad trigger disabled)");
    gave_up = false;
  } else if (!worker.running.load()) {
    sleep = watchdog(setting);
  } else {
    bool none = false;
    sleep = supervisor.tick(now_ms(), [this, &none] {
      const int n = deps.ports.touch->reregister();
      none = n == 0;
      return n;
    });
    // Nothing to re-open (often just after a wake): the run has ended, and
    // the watchdog starts it again once a touchpad is back.
    if (none) {
      QV_WARN(kTarget, "Touchpad trigger monitor: no touchpad after re-registration; the touchpad trigger is off "
                       "until a touchpad is back");
      stop_worker("");
      ran_before = false;  // this warning stands for the watchdog's
      sleep = desktop::kWatchdogMs;
    }
  }
  schedule(sleep, &Impl::worker_cycle, deps.run_blocking, worker_timer);
}

// Not running while the trigger is on: start the worker, warning once when
// that fails and retrying quietly with a growing pause.
std::uint64_t InputTriggers::Impl::watchdog(config::TouchpadTrigger setting) {
  if (gave_up && setting == gave_up_for) return desktop::kWatchdogMs;
  gave_up = false;
  // The first start is not the watchdog's business; a worker that ran and
  // ended is worth one warning, the retries after it are not.
  if (ran_before) {
    QV_WARN(kTarget, "Touchpad trigger monitor worker not running — spawning");
    ran_before = false;
  } else if (attempted) {
    QV_DEBUG(kTarget, "Touchpad trigger monitor worker not running — spawning");
  }
  attempted = true;
  spawn_worker();
  if (worker.running.load()) return desktop::kSuperviseMs;
  if (gave_up) gave_up_for = setting;
  const std::uint64_t sleep = retry_ms;
  retry_ms = std::min(retry_ms * 2, desktop::kBackoffMaxMs);
  return sleep;
}

void InputTriggers::Impl::spawn_worker() {
  if (deps.ports.touch == nullptr) {
    gave_up = true;
    if (spawn_failures++ == 0) QV_WARN(kTarget, "Touchpad trigger monitor: no touchpad support on this desktop");
    return;
  }
  auto r = deps.ports.touch->start_frames(touch_forward);
  if (r) {
    worker.running.store(true);
    worker.last_callback_ms.store(0);
    supervisor.reset(!deps.ports.touch->watches_presence());
    spawn_failures = 0;
    retry_ms = desktop::kWatchdogMs;
    QV_INFO(kTarget, "Touchpad trigger monitor started via evdev (devices={})", *r);
    return;
  }
  const bool first = spawn_failures++ == 0;
  switch (r.error().kind) {
    case platform::TouchError::NoAccess:
      gave_up = true;
      QV_WARN(kTarget,
              "Touchpad trigger monitor: no read access to the touchpad ({}); add the user to the `input` group "
              "to use the touchpad trigger — it stays off",
              r.error().detail);
      break;
    case platform::TouchError::NoTouchpad:
      if (first) {
        QV_WARN(kTarget, "Touchpad trigger monitor: failed to start any touch devices (no touchpad found)");
      } else {
        QV_DEBUG(kTarget, "Touchpad trigger monitor: failed to start any touch devices (no touchpad found)");
      }
      break;
    case platform::TouchError::Failed:
      if (first) {
        QV_WARN(kTarget, "Touchpad trigger monitor: {}", r.error().detail);
      } else {
        QV_DEBUG(kTarget, "Touchpad trigger monitor: {}", r.error().detail);
      }
      break;
  }
}

void InputTriggers::Impl::stop_worker(std::string_view why) {
  deps.ports.touch->stop_frames();
  ran_before = why.empty();  // lost, not switched off
  worker.running.store(false);
  gesture.held.store(false);
  if (!why.empty()) QV_INFO(kTarget, "{}", why);
}

InputTriggers::InputTriggers(InputTriggersDeps deps) : impl_(std::make_shared<Impl>(std::move(deps))) {}

InputTriggers::~InputTriggers() { stop(); }

void InputTriggers::start_typing_monitor() {
  Impl& m = *impl_;
  if (!m.ensure_monitor()) {
    QV_WARN(kTarget, "Keyboard monitor: failed to start the input monitor ({})", m.monitor_error);
    return;
  }
  m.typing_on.store(true);
  QV_INFO(kTarget, "Keyboard monitor started (listen-only)");
  m.schedule(desktop::kTypingCheckMs, &Impl::typing_cycle, m.deps.run_blocking, m.typing_timer);
}

void InputTriggers::start_mouse_monitor() {
  Impl& m = *impl_;
  if (!m.ensure_monitor()) {
    QV_WARN(kTarget, "Mouse trigger monitor: failed to start the input monitor ({}); the mouse trigger is off",
            m.monitor_error);
    return;
  }
  m.mouse_on.store(true);
  QV_INFO(kTarget, "Mouse trigger monitor started (listen-only)");
}

void InputTriggers::start_touchpad_monitor() {
  Impl& m = *impl_;
  m.activity = config::input_triggers_enabled(m.deps.app.read_settings());
  if (m.deps.ports.wake != nullptr) {
    std::weak_ptr<Impl> weak = impl_;
    m.deps.ports.wake->subscribe([weak] {
      auto self = weak.lock();
      if (!self) return;
      self->worker.wake_signal_ms.store(self->now_ms());
      QV_INFO(kTarget, "System wake detected — signalling touchpad worker to re-register devices");
    });
    QV_INFO(kTarget, "Installed touchpad trigger wake observer");
  }
  // The worker's first cycle runs at once: it starts the worker when the
  // trigger is on. The poll task starts alongside.
  m.schedule(0, &Impl::worker_cycle, m.deps.run_blocking, m.worker_timer);
  m.schedule(0, &Impl::poll_cycle, m.deps.post, m.poll_timer);
}

void InputTriggers::stop() {
  Impl& m = *impl_;
  {
    std::scoped_lock cycles(m.poll_mutex, m.typing_mutex, m.worker_mutex);
    std::lock_guard lock(m.mutex);
    if (m.stopped.exchange(true)) return;
    for (auto id : {m.typing_timer, m.poll_timer, m.worker_timer, m.restart_timer}) {
      if (id != 0) m.deps.clock.cancel(id);
    }
  }
  if (m.deps.ports.wake != nullptr) m.deps.ports.wake->subscribe({});
  if (m.monitor_started) m.deps.ports.monitor->stop();
  if (m.worker.running.load()) m.deps.ports.touch->stop_frames();
  m.worker.running.store(false);
}

}  // namespace qv::app
