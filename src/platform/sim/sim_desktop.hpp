// A simulated desktop for tests: applications with focused elements, the
// application in front, a clipboard, synthesized keys that type into the
// focused field, screens, a pointer and a virtual clock. Tests set the world
// up through the public fields and inspect what the code under test did.
//
// Safe from several threads, as the interfaces promise: one lock for the whole
// world, held by every call and while the clock runs a delayed job (jobs run
// inside `SimClock::sleep_ms`/`advance`, on the calling thread). The test
// hooks (`on_copy`, `on_paste`, `refuse_write`) run outside it, so a hook may
// block. The public fields are the test's: it sets them before the code under
// test runs or from a delayed job, and reads them once that code is done.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_ports.hpp"

namespace qv::platform::sim {

class SimClock final : public DesktopClock {
 public:
  SimClock() = default;
  // Shares `world`'s lock: the jobs it runs change that world.
  explicit SimClock(std::recursive_mutex& world) : lock_(&world) {}

  int64_t now_ms() const override;
  void sleep_ms(int64_t ms) override { advance(ms); }
  void run_later(int64_t delay_ms, std::function<void()> fn) override;
  // Moves virtual time forward, running due jobs in order; time never goes
  // back when threads advance it at once.
  void advance(int64_t ms);
  std::size_t pending_jobs() const;

 private:
  struct Job {
    int64_t due;
    uint64_t seq;
    std::function<void()> fn;
  };
  mutable std::recursive_mutex own_lock_;
  std::recursive_mutex* lock_ = &own_lock_;
  int64_t now_ = 0;
  uint64_t seq_ = 0;
  std::vector<Job> jobs_;
};

class SimDesktop;

// One element of an application's interface. Offsets count code points.
class SimElement final : public AxElement {
 public:
  explicit SimElement(SimDesktop* world) : world_(world) {}

  Role role_info{RoleKind::TextField, "AXTextField"};
  std::optional<std::string> text;  // none: a value that is not a string
  bool has_value = true;            // false: reading the value fails
  bool has_text_range = true;       // false: no selection/caret attribute
  TextRange selection{0, 0};
  bool secure = false;
  bool bounds_supported = true;
  std::optional<Rect> frame = Rect{100, 200, 300, 24};
  std::vector<std::shared_ptr<SimElement>> kids;
  int set_selected_error = 0;
  int set_value_error = 0;
  bool throws = false;
  int value_reads = 0;  // how often the value was read

  AxResult<std::optional<std::string>> value() override;
  AxResult<std::vector<std::shared_ptr<AxElement>>> children() override;
  AxResult<Role> role() override;
  bool is_secure() override;
  AxResult<TextRange> selected_range() override;
  AxResult<Rect> bounds_for_range(TextRange range) override;
  AxResult<Point> position() override;
  AxResult<Size> size() override;
  int set_selected_text(std::string_view text) override;
  int set_value(std::string_view text) override;

  // Replaces the selection with `s` and puts the caret after it.
  void type(std::u32string_view s);
  // The caret rectangle this element reports for an offset.
  Rect caret_rect(int64_t offset) const;

 private:
  void touch();
  SimDesktop* world_;
};

using SimElementPtr = std::shared_ptr<SimElement>;

struct SimApp {
  std::string name;
  SimElementPtr focused;
  bool hidden_until_manual = false;  // exposes no focus until asked
  bool manual_enabled = false;
  int manual_error = 0;
};

struct SimKeyEvent {
  enum class Kind { UnicodeDown, UnicodeUp, PasteDown, PasteUp, Copy };
  Kind kind;
  int64_t at_ms;
  std::u32string text;
};

class SimDesktop final : public Frontmost, public Accessibility, public KeySynth, public Clipboard {
  // First: the clock takes it on construction.
  std::recursive_mutex mutex_;

 public:
  SimDesktop();

  SimClock clock;
  std::map<int32_t, SimApp> apps;
  std::optional<int32_t> front_pid;  // the window system's answer (may be <= 0)
  bool front_name_known = true;
  ToolAnswer pid_tool{"sim-tool", false, std::nullopt, {}};
  ToolAnswer name_tool{"sim-tool", false, std::nullopt, {}};
  std::map<int32_t, ActivateOutcome> activation;  // default: activated
  std::optional<Point> pointer_at = Point{10, 10};
  std::vector<Rect> screen_list{{0, 0, 1280, 800}};

  bool trusted = true;
  bool system_available = true;
  bool system_focus_broken = false;  // the system-wide route fails; per-app works
  int system_focus_error = kAxNoValue;
  bool throw_on_focus = false;
  int ax_calls = 0;

  std::optional<std::string> clipboard_text;
  std::optional<std::string> clipboard_write_error;
  std::vector<std::string> clipboard_writes;
  int clipboard_reads = 0;
  // Writes of texts it answers true for fail (as clipboard_write_error does for all).
  std::function<bool(std::string_view)> refuse_write;

  // The copy shortcut puts the focused field's selection on the clipboard,
  // or leaves the clipboard alone when nothing is selected.
  std::optional<std::string> copy_error;  // set: the keystroke cannot be sent
  int copy_lands_on_read = 1;             // the copy shows on this read after the first copy
  std::function<void()> on_copy;          // runs first (a test may hold the copy here)
  int copies = 0;
  std::function<void()> on_paste;  // runs once the paste key's press has put the clipboard into the field

  std::vector<SimKeyEvent> keys_log;
  int fail_key_down_at = -1;  // index of the key-down that cannot be created
  int key_downs = 0;

  // Adds an application with a focused text field holding `text`.
  SimElementPtr add_app(int32_t pid, std::string name, std::string text = {});
  // The field that receives typed keys: the front application's focus.
  SimElementPtr focused_field();
  DesktopPorts ports() { return DesktopPorts{*this, *this, *this, *this, clock}; }

  // Frontmost
  std::optional<int32_t> frontmost_pid() override;
  std::optional<std::string> frontmost_name() override;
  ToolAnswer query_frontmost_pid_tool() override;
  ToolAnswer query_frontmost_name_tool() override;
  ActivateOutcome activate(int32_t pid, int64_t limit_ms) override;
  std::optional<Point> pointer() override;
  std::vector<Rect> screens() override;

  // Accessibility
  bool is_trusted() override;
  bool system_element_available() override;
  AxResult<AxElementPtr> system_focused() override;
  AxResult<AxElementPtr> app_focused(int32_t pid) override;
  ManualAccessibilityResult set_manual_accessibility(int32_t pid) override;

  // KeySynth
  bool unicode_key_down(std::u32string_view chunk) override;
  bool unicode_key_up() override;
  void paste_key(bool down) override;
  std::expected<void, std::string> copy_keystroke() override;

  // Clipboard
  std::optional<std::string> read_text() override;
  std::expected<void, std::string> write_text(std::string_view text) override;

  void note_ax_call();

 private:
  friend class SimElement;
  using Lock = std::lock_guard<std::recursive_mutex>;

  std::optional<std::string> copied_;  // waiting to land on the clipboard
  int reads_until_copied_ = 0;
};

}  // namespace qv::platform::sim
