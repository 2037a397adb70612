// The desktop shell: application loop and main-thread posting, windows with web
// views, tray, global shortcuts, single instance with argument forwarding, deep
// links, launch at login and URL opening. One interface, two backends:
// platform/sim (deterministic, for tests) and platform/linux (GTK, WebKitGTK,
// AppIndicator, X11).
//
// Threading: `post`, `exit` and `restart` may be called from any thread. Every
// other member, and every hook, runs on the main thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/geometry.hpp"
#include "platform/shortcut.hpp"

namespace qv::platform {

using Json = nlohmann::json;
// Success, or the shell's error text.
using Status = std::expected<void, std::string>;

// A monitor in physical pixels (origin and size) with its scale factor.
struct MonitorInfo {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double scale = 1.0;
  bool operator==(const MonitorInfo&) const = default;
};

struct WindowSpec {
  std::string label;
  std::string url;  // path of the embedded web UI ("/", "/overlay")
  std::string title;
  double width = 800;   // logical units
  double height = 600;
  double min_width = 0;  // 0: no minimum
  double min_height = 0;
  bool visible = true;
  bool centered = false;
  bool transparent = false;
  bool decorations = true;
  bool resizable = true;
  bool focus = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  // A floating panel (the recording overlay): see Window::make_panel.
  bool panel = false;
};

// A window with a web view. Owned by the shell; pointers stay valid until the
// shell is destroyed. Operations report failures as text and never throw.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status unminimize() = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_minimized() const = 0;
  // Logical units, in the coordinate space of the whole desktop.
  virtual Status set_position(double x, double y) = 0;
  virtual Status set_size(double width, double height) = 0;
  // The monitor the window is on; none when it cannot be determined.
  virtual std::optional<MonitorInfo> current_monitor() const = 0;
  // Outer position and size in physical pixels; none when not known (a
  // window never shown may have no frame yet).
  virtual std::optional<Rect> outer_frame() const = 0;
  // Makes the window a floating panel: it never takes keyboard focus, stays
  // out of the task bar and the window switcher, shows on every workspace
  // above other windows, is transparent and lets mouse events through to the
  // windows below. Idempotent. With `show` the window is also shown and
  // raised, without activation; without it a hidden window stays hidden.
  virtual Status make_panel(bool show) = 0;
  // Shows the window if hidden and brings it to the front without
  // activating it.
  virtual Status raise() = 0;
  // True: mouse events pass through to the windows below; false: the window
  // takes them.
  virtual Status set_click_through(bool pass_through) = 0;
  // Delivers an event to this window's page (queued until the page listens).
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Sends one message on a channel the page passed as {"__qvChannel": id}.
  virtual void send_channel(std::int64_t id, const Json& message) = 0;
};

enum class WindowEvent { CloseRequested };

struct TrayItem {
  std::string id;
  std::string label;
  bool enabled = true;
  bool operator==(const TrayItem&) const = default;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
struct TrayIconEvent {
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

// A decoded RGBA image plus the PNG it came from (some trays need a file).
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  std::vector<std::uint8_t> png;
};

struct TraySpec {
  Image icon;
  std::string tooltip;
  std::vector<TrayItem> menu;
  std::function<void(std::string_view menu_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Grabs the combination system-wide; presses go to ShellHooks::on_shortcut.
  // Fails with the shell's text when it is already registered or taken by
  // another client.
  virtual Status register_shortcut(const Shortcut& shortcut) = 0;
  virtual Status unregister_all() = 0;
  virtual bool is_registered(const Shortcut& shortcut) const = 0;
};

// Launch at login for the current user.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual std::expected<bool, std::string> is_enabled() const = 0;
};

// One embedded asset as served to a web view.
struct Asset {
  std::string mime;
  std::string body;  // decompressed bytes
  std::string csp;   // the Content-Security-Policy header for this path
};
// Answers an asset path ("/", "/overlay", "/sounds/start.wav"); none when unknown.
using AssetSource = std::function<std::optional<Asset>(std::string_view path)>;

// A command or shell operation sent by a page.
struct PageRequest {
  std::string window;  // label of the sending window
  std::string command;
  Json args;
};
// Answers keep the key order of their records.
using PageAnswer = nlohmann::ordered_json;
using PageReply = std::function<void(std::expected<PageAnswer, std::string>)>;

class Shell;

struct ShellConfig {
  std::string application_id;            // single-instance name on the session bus
  std::string deep_link_scheme;          // "quillvox"
  std::vector<WindowSpec> windows;       // declared windows, created before setup
  AssetSource assets;
  std::vector<std::uint8_t> window_icon_png;  // default icon of every window
  // The window a WebDriver session drives in the test mode (platform/test_automation.hpp).
  std::string automation_window;
  // URL patterns ("https://api.x.com/*") whose requests from every page skip
  // the CORS checks: the pages' origin is the program's own scheme, which no
  // service's CORS policy names.
  std::vector<std::string> cors_allowlist;
};

struct ShellHooks {
  // Runs once when the loop has started, before any window is shown. An error
  // stops the start (run returns 1).
  std::function<Status(Shell&)> setup;
  // Returns true when the default action (closing) must not happen.
  std::function<bool(Shell&, Window&, WindowEvent)> on_window_event;
  std::function<void(Shell&, const std::vector<std::string>& args, const std::string& cwd)> on_second_instance;
  std::function<void(const Shortcut&, ShortcutState)> on_shortcut;
  // Commands and shell operations from the pages; `reply` is called once.
  std::function<void(Shell&, PageRequest, PageReply)> on_page_request;
};

// The event the shell raises for URLs of the deep-link scheme; payload: a list of URLs.
inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

class Shell {
 public:
  virtual ~Shell() = default;

  // Main thread. Creates the declared windows (hidden unless visible), calls
  // the setup hook and runs the loop until `exit`. Returns the exit code. A
  // second instance forwards its arguments to the first and returns 0.
  virtual int run(const ShellConfig& config, ShellHooks hooks) = 0;

  // Any thread.
  virtual void post(std::function<void()> task) = 0;
  virtual void exit(int code) = 0;
  // Starts the program anew once the loop has ended.
  virtual void restart() = 0;

  virtual Window* window(std::string_view label) = 0;
  virtual std::expected<Window*, std::string> create_window(const WindowSpec& spec) = 0;
  virtual Status create_tray(TraySpec spec) = 0;
  virtual GlobalShortcuts& shortcuts() = 0;
  virtual Autostart& autostart() = 0;
  // Delivers to every window's page and to the native listeners of `event`.
  virtual void emit_all(std::string_view event, const Json& payload) = 0;
  virtual void listen(std::string event, std::function<void(const Json&)> handler) = 0;
  // Opens in the user's default handler, never through a shell command. The
  // caller checks the URL against the allowed scope first.
  virtual Status open_url(const std::string& url) = 0;
};

}  // namespace qv::platform
