#include "platform/sim/sim_shell.hpp"

#include <thread>

#include "platform/shell_text.hpp"

namespace qv::platform::sim {

// ---- SimWindow ----

Status SimWindow::show() {
  if (fail_) return std::unexpected("window operation failed");
  visible_ = true;
  ++show_count_;
  return {};
}
Status SimWindow::hide() {
  if (fail_) return std::unexpected("window operation failed");
  visible_ = false;
  focused_ = false;
  return {};
}
Status SimWindow::set_focus() {
  if (fail_) return std::unexpected("window operation failed");
  focused_ = visible_;
  return {};
}
Status SimWindow::unminimize() {
  if (fail_) return std::unexpected("window operation failed");
  minimized_ = false;
  return {};
}
Status SimWindow::set_position(double x, double y) {
  if (fail_) return std::unexpected("window operation failed");
  position_ = {x, y};
  moves_.emplace_back(x, y);
  return {};
}
Status SimWindow::set_size(double width, double height) {
  if (fail_) return std::unexpected("window operation failed");
  spec_.width = width;
  spec_.height = height;
  return {};
}
std::optional<Rect> SimWindow::outer_frame() const {
  if (!position_ || frame_lost_) return std::nullopt;
  const double s = monitor_ && monitor_->scale > 0 ? monitor_->scale : 1.0;
  return Rect{position_->first * s, position_->second * s, spec_.width * s, spec_.height * s};
}
Status SimWindow::make_panel(bool show) {
  if (fail_) return std::unexpected("window operation failed");
  panel_ = true;
  ++panel_runs_;
  click_through_ = true;
  focused_ = false;
  if (show) {
    visible_ = true;
    ++raise_count_;
  }
  return {};
}
Status SimWindow::raise() {
  if (fail_) return std::unexpected("window operation failed");
  visible_ = true;
  ++raise_count_;
  return {};
}
Status SimWindow::set_click_through(bool pass_through) {
  if (fail_) return std::unexpected("window operation failed");
  click_through_ = pass_through;
  return {};
}
void SimWindow::emit(std::string_view event, const Json& payload) { events_.emplace_back(std::string(event), payload); }

// ---- SimShortcuts ----

Status SimShortcuts::register_shortcut(const Shortcut& s) {
  if (is_registered(s)) return std::unexpected("shortcut already registered: " + s.describe());
  for (const auto& t : taken_)
    if (t == s) return std::unexpected("combination grabbed by another client: " + s.describe());
  registered_.push_back(s);
  return {};
}
Status SimShortcuts::unregister_all() {
  if (unregister_error_) return std::unexpected(*unregister_error_);
  registered_.clear();
  return {};
}
bool SimShortcuts::is_registered(const Shortcut& s) const {
  for (const auto& r : registered_)
    if (r == s) return true;
  return false;
}

// ---- SimAutostart ----

Status SimAutostart::enable() {
  if (error_) return std::unexpected(*error_);
  enabled_ = true;
  return {};
}
Status SimAutostart::disable() {
  if (error_) return std::unexpected(*error_);
  enabled_ = false;
  return {};
}
std::expected<bool, std::string> SimAutostart::is_enabled() const {
  if (error_) return std::unexpected(*error_);
  return enabled_;
}

// ---- SimShell ----

Status SimShell::start(const ShellConfig& config, ShellHooks hooks) {
  config_ = config;
  hooks_ = std::move(hooks);
  for (const auto& spec : config_.windows)
    if (auto w = create_window(spec); !w) return std::unexpected(w.error());
  if (hooks_.setup) return hooks_.setup(*this);
  return {};
}

int SimShell::run(const ShellConfig& config, ShellHooks hooks) {
  if (auto s = start(config, std::move(hooks)); !s) return 1;
  if (script_) script_(*this);
  run_pending();
  return exit_code_.value_or(0);
}

void SimShell::post(std::function<void()> task) {
  std::lock_guard lock(tasks_mutex_);
  tasks_.push_back(std::move(task));
}

void SimShell::run_pending() {
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(tasks_mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void SimShell::exit(int code) {
  if (!exit_code_) exit_code_ = code;
}
void SimShell::restart() {
  restart_ = true;
  exit(0);
}

Window* SimShell::window(std::string_view label) { return sim_window(label); }

SimWindow* SimShell::sim_window(std::string_view label) {
  for (auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

std::vector<std::string> SimShell::window_labels() const {
  std::vector<std::string> out;
  for (const auto& w : windows_) out.push_back(w->label());
  return out;
}

std::expected<Window*, std::string> SimShell::create_window(const WindowSpec& spec) {
  if (window_error_) return std::unexpected(*window_error_);
  if (sim_window(spec.label)) return std::unexpected("a window with label `" + spec.label + "` already exists");
  windows_.push_back(std::make_unique<SimWindow>(spec));
  windows_.back()->set_monitor(default_monitor_);
  return windows_.back().get();
}

Status SimShell::create_tray(TraySpec spec) {
  if (tray_error_) return std::unexpected(*tray_error_);
  trays_.push_back(std::move(spec));
  return {};
}

void SimShell::emit_all(std::string_view event, const Json& payload) {
  broadcasts_.emplace_back(std::string(event), payload);
  for (auto& w : windows_) w->emit(event, payload);
  auto [b, e] = listeners_.equal_range(event);
  std::vector<std::function<void(const Json&)>> handlers;
  for (auto it = b; it != e; ++it) handlers.push_back(it->second);
  for (auto& h : handlers) h(payload);
}

void SimShell::listen(std::string event, std::function<void(const Json&)> handler) {
  listeners_.emplace(std::move(event), std::move(handler));
}

Status SimShell::open_url(const std::string& url) {
  opened_urls_.push_back(url);
  return {};
}

void SimShell::click_tray_menu(std::string_view id) {
  if (auto* t = const_cast<TraySpec*>(tray()); t && t->on_menu) t->on_menu(id);
}

void SimShell::click_tray_icon(MouseButton button, ButtonState state) {
  if (auto* t = const_cast<TraySpec*>(tray()); t && t->on_icon) t->on_icon(TrayIconEvent{button, state});
}

bool SimShell::request_close(std::string_view label) {
  auto* w = sim_window(label);
  if (!w) return false;
  bool prevented = hooks_.on_window_event && hooks_.on_window_event(*this, *w, WindowEvent::CloseRequested);
  if (prevented) return false;
  std::erase_if(windows_, [w](const auto& p) { return p.get() == w; });
  return true;
}

void SimShell::launch_second(std::vector<std::string> args, std::string cwd) {
  if (hooks_.on_second_instance) hooks_.on_second_instance(*this, args, cwd);
  Json urls = deep_link_arguments(args, 1, config_.deep_link_scheme);
  if (!urls.empty()) emit_all(kDeepLinkEvent, urls);
}

void SimShell::open_deep_link(std::vector<std::string> urls) {
  Json payload = Json::array();
  for (auto& u : urls) payload.push_back(u);
  emit_all(kDeepLinkEvent, payload);
}

void SimShell::press(const Shortcut& s, ShortcutState state) {
  if (shortcuts_.is_registered(s) && hooks_.on_shortcut) hooks_.on_shortcut(s, state);
}

std::optional<std::expected<PageAnswer, std::string>> SimShell::page_request(std::string window,
                                                                            std::string command, Json args) {
  if (!hooks_.on_page_request) return std::expected<PageAnswer, std::string>(std::unexpected("no command handler"));
  auto out = std::make_shared<std::optional<std::expected<PageAnswer, std::string>>>();
  hooks_.on_page_request(*this, PageRequest{std::move(window), std::move(command), std::move(args)},
                         [out](std::expected<PageAnswer, std::string> r) { *out = std::move(r); });
  return *out;
}

std::optional<std::expected<PageAnswer, std::string>> SimShell::page_request_wait(std::string window,
                                                                                 std::string command, Json args,
                                                                                 std::chrono::milliseconds limit) {
  if (!hooks_.on_page_request) return std::expected<PageAnswer, std::string>(std::unexpected("no command handler"));
  // Answers are posted to this (the main) thread, so they land while the
  // posted tasks run here.
  auto out = std::make_shared<std::optional<std::expected<PageAnswer, std::string>>>();
  hooks_.on_page_request(*this, PageRequest{std::move(window), std::move(command), std::move(args)},
                         [out](std::expected<PageAnswer, std::string> r) { *out = std::move(r); });
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    run_pending();
    if (out->has_value() || std::chrono::steady_clock::now() >= until) return *out;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace qv::platform::sim
