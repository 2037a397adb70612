// The simulated desktop shell: everything in memory, nothing happens unless the
// test makes it happen. It records what the program did (windows shown, events
// emitted, shortcuts grabbed, exit code) and lets the test act as the user:
// click the tray, close a window, press a shortcut, launch a second instance,
// open a deep link. Single-threaded: tasks posted from other threads are queued
// and run by `run_pending` on the test's thread.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "platform/shell.hpp"

namespace qv::platform::sim {

class SimWindow final : public Window {
 public:
  explicit SimWindow(WindowSpec spec) : spec_(std::move(spec)), visible_(spec_.visible) {}
  const std::string& label() const override { return spec_.label; }
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status unminimize() override;
  bool is_visible() const override { return visible_; }
  bool is_minimized() const override { return minimized_; }
  Status set_position(double x, double y) override;
  Status set_size(double width, double height) override;
  std::optional<MonitorInfo> current_monitor() const override { return monitor_; }
  std::optional<Rect> outer_frame() const override;
  Status make_panel(bool show) override;
  Status raise() override;
  Status set_click_through(bool pass_through) override;
  void emit(std::string_view event, const Json& payload) override;
  void send_channel(std::int64_t id, const Json& message) override { channel_messages_.emplace_back(id, message); }

  // Test controls and observations.
  const WindowSpec& spec() const { return spec_; }
  void set_monitor(std::optional<MonitorInfo> m) { monitor_ = m; }
  void minimize() { minimized_ = true; }
  void fail_operations(bool fail) { fail_ = fail; }
  bool focused() const { return focused_; }
  std::optional<std::pair<double, double>> position() const { return position_; }
  std::pair<double, double> size() const { return {spec_.width, spec_.height}; }
  const std::vector<std::pair<std::string, Json>>& events() const { return events_; }
  int show_count() const { return show_count_; }
  // Every position set, in order.
  const std::vector<std::pair<double, double>>& moves() const { return moves_; }
  bool is_panel() const { return panel_; }
  int panel_runs() const { return panel_runs_; }
  int raise_count() const { return raise_count_; }
  bool click_through() const { return click_through_; }
  // The frame is unreadable (a window never placed has none either).
  void lose_frame(bool lost) { frame_lost_ = lost; }
  const std::vector<std::pair<std::int64_t, Json>>& channel_messages() const { return channel_messages_; }

 private:
  WindowSpec spec_;
  bool visible_;
  bool minimized_ = false;
  bool focused_ = false;
  bool fail_ = false;
  int show_count_ = 0;
  bool panel_ = false;
  int panel_runs_ = 0;
  int raise_count_ = 0;
  bool click_through_ = false;
  bool frame_lost_ = false;
  std::vector<std::pair<double, double>> moves_;
  std::optional<MonitorInfo> monitor_ = MonitorInfo{0, 0, 1920, 1080, 1.0};
  std::optional<std::pair<double, double>> position_;
  std::vector<std::pair<std::string, Json>> events_;
  std::vector<std::pair<std::int64_t, Json>> channel_messages_;
};

class SimShortcuts final : public GlobalShortcuts {
 public:
  Status register_shortcut(const Shortcut& shortcut) override;
  Status unregister_all() override;
  bool is_registered(const Shortcut& shortcut) const override;

  // Another X client holds this combination: registering it fails.
  void take_by_other_client(const Shortcut& s) { taken_.push_back(s); }
  void fail_unregister(std::optional<std::string> error) { unregister_error_ = std::move(error); }
  const std::vector<Shortcut>& registered() const { return registered_; }

 private:
  std::vector<Shortcut> registered_;
  std::vector<Shortcut> taken_;
  std::optional<std::string> unregister_error_;
};

class SimAutostart final : public Autostart {
 public:
  Status enable() override;
  Status disable() override;
  std::expected<bool, std::string> is_enabled() const override;
  void fail_with(std::optional<std::string> error) { error_ = std::move(error); }

 private:
  bool enabled_ = false;
  std::optional<std::string> error_;
};

class SimShell final : public Shell {
 public:
  SimShell() = default;

  // Creates the windows and runs setup, then the script (if any), then every
  // pending task. Returns the exit code when the program exited, else 0.
  int run(const ShellConfig& config, ShellHooks hooks) override;
  void post(std::function<void()> task) override;
  void exit(int code) override;
  void restart() override;
  Window* window(std::string_view label) override;
  std::expected<Window*, std::string> create_window(const WindowSpec& spec) override;
  Status create_tray(TraySpec spec) override;
  GlobalShortcuts& shortcuts() override { return shortcuts_; }
  Autostart& autostart() override { return autostart_; }
  void emit_all(std::string_view event, const Json& payload) override;
  void listen(std::string event, std::function<void(const Json&)> handler) override;
  Status open_url(const std::string& url) override;

  // ---- Test side ----
  // Acts after setup inside `run` (so a whole run can be scripted).
  void set_script(std::function<void(SimShell&)> script) { script_ = std::move(script); }
  // Starts without a loop: windows, then setup. Returns the setup outcome.
  Status start(const ShellConfig& config, ShellHooks hooks);
  void run_pending();

  SimWindow* sim_window(std::string_view label);
  // The monitor that windows created from now on report (none: unknown).
  void set_default_monitor(std::optional<MonitorInfo> m) { default_monitor_ = m; }
  void fail_window_creation(std::optional<std::string> error) { window_error_ = std::move(error); }
  void fail_tray_creation(std::optional<std::string> error) { tray_error_ = std::move(error); }

  // User actions.
  void click_tray_menu(std::string_view id);
  void click_tray_icon(MouseButton button, ButtonState state);
  // Returns true when the window was really closed (no hook refused it).
  bool request_close(std::string_view label);
  // A second launch with these arguments; URLs of the deep-link scheme among
  // them are forwarded as a deep link, as the real single-instance path does.
  void launch_second(std::vector<std::string> args, std::string cwd = "/");
  void open_deep_link(std::vector<std::string> urls);
  void press(const Shortcut& s, ShortcutState state = ShortcutState::Pressed);
  // A page sends a request; returns the reply (or none if not answered yet).
  std::optional<std::expected<PageAnswer, std::string>> page_request(std::string window, std::string command,
                                                                     Json args);
  // The same for a reply that may come later: runs the posted tasks until the
  // reply is there or `limit` (real time) has passed; none then.
  std::optional<std::expected<PageAnswer, std::string>> page_request_wait(std::string window, std::string command,
                                                                          Json args, std::chrono::milliseconds limit);

  // Observations.
  std::optional<int> exit_code() const { return exit_code_; }
  bool restart_requested() const { return restart_; }
  int tray_count() const { return static_cast<int>(trays_.size()); }
  const TraySpec* tray() const { return trays_.empty() ? nullptr : &trays_.back(); }
  const std::vector<std::string>& opened_urls() const { return opened_urls_; }
  const std::vector<std::pair<std::string, Json>>& broadcasts() const { return broadcasts_; }
  SimShortcuts& sim_shortcuts() { return shortcuts_; }
  SimAutostart& sim_autostart() { return autostart_; }
  const ShellConfig& config() const { return config_; }
  // The order in which windows were created.
  std::vector<std::string> window_labels() const;

 private:
  ShellConfig config_;
  ShellHooks hooks_;
  std::vector<std::unique_ptr<SimWindow>> windows_;
  std::vector<TraySpec> trays_;
  SimShortcuts shortcuts_;
  SimAutostart autostart_;
  std::multimap<std::string, std::function<void(const Json&)>, std::less<>> listeners_;
  std::vector<std::pair<std::string, Json>> broadcasts_;
  std::vector<std::string> opened_urls_;
  std::optional<std::string> window_error_;
  std::optional<MonitorInfo> default_monitor_ = MonitorInfo{0, 0, 1920, 1080, 1.0};
  std::optional<std::string> tray_error_;
  std::function<void(SimShell&)> script_;
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_code_;
  bool restart_ = false;
};

}  // namespace qv::platform::sim
