#include "platform/sim/sim_desktop.hpp"

#include <algorithm>

#include "core/text/utf8.hpp"

namespace qv::platform::sim {

using text::decode_utf8;
using text::encode_utf8;

int64_t SimClock::now_ms() const {
  std::lock_guard lock(*lock_);
  return now_;
}

std::size_t SimClock::pending_jobs() const {
  std::lock_guard lock(*lock_);
  return jobs_.size();
}

void SimClock::run_later(int64_t delay_ms, std::function<void()> fn) {
  std::lock_guard lock(*lock_);
  jobs_.push_back({now_ + std::max<int64_t>(delay_ms, 0), seq_++, std::move(fn)});
}

void SimClock::advance(int64_t ms) {
  std::lock_guard lock(*lock_);
  const int64_t target = now_ + std::max<int64_t>(ms, 0);
  for (;;) {
    auto due = std::min_element(jobs_.begin(), jobs_.end(), [](const Job& a, const Job& b) {
      return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    if (due == jobs_.end() || due->due > target) break;
    now_ = std::max(now_, due->due);
    auto fn = std::move(due->fn);
    jobs_.erase(due);
    fn();
  }
  now_ = std::max(now_, target);
}

// ---- SimElement

void SimElement::touch() {
  world_->note_ax_call();
  if (throws) throw AccessibilityException("simulated accessibility failure");
}

AxResult<std::optional<std::string>> SimElement::value() {
  SimDesktop::Lock lock(world_->mutex_);
  touch();
  if (!has_value) return std::unexpected(kAxNoValue);
  ++value_reads;
  return text;
}

AxResult<std::vector<std::shared_ptr<AxElement>>> SimElement::children() {
  SimDesktop::Lock lock(world_->mutex_);
  touch();
  std::vector<std::shared_ptr<AxElement>> out(kids.begin(), kids.end());
  return out;
}

AxResult<Role> SimElement::role() {
  SimDesktop::Lock lock(world_->mutex_);
  touch();
  return role_info;
}

bool SimElement::is_secure() {
  SimDesktop::Lock lock(world_->mutex_);
  return secure || role_info.kind == RoleKind::Password;
}

AxResult<TextRange> SimElement::selected_range() {
  SimDesktop::Lock lock(world_->mutex_);
  touch();
  if (!has_text_range) return std::unexpected(kAxAttributeUnsupported);
  return selection;
}

Rect SimElement::caret_rect(int64_t offset) const {
  const Rect f = frame.value_or(Rect{});
  return Rect{f.x + 4 + 10.0 * static_cast<double>(offset), f.y + 2, 1, 20};
}

AxResult<Rect> SimElement::bounds_for_range(TextRange range) {
  SimDesktop::Lock lock(world_->mutex_);
  touch();
  if (!bounds_supported) return std::unexpected(kAxAttributeUnsupported);
  return caret_rect(range.location);
}

AxResult<Point> SimElement::position() {
  SimDesktop::Lock lock(world_->mutex_);
  touch();
  if (!frame) return std::unexpected(kAxNoValue);
  return Point{frame->x, frame->y};
}

AxResult<Size> SimElement::size() {
  SimDesktop::Lock lock(world_->mutex_);
  touch();
  if (!frame) return std::unexpected(kAxNoValue);
  return Size{frame->width, frame->height};
}

void SimElement::type(std::u32string_view s) {
  SimDesktop::Lock lock(world_->mutex_);
  auto cps = decode_utf8(text.value_or(""));
  const auto len = static_cast<int64_t>(cps.size());
  const auto start = std::clamp<int64_t>(selection.location, 0, len);
  const auto end = std::clamp<int64_t>(selection.location + selection.length, start, len);
  cps.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), s);
  text = encode_utf8(cps);
  selection = {start + static_cast<int64_t>(s.size()), 0};
}

int SimElement::set_selected_text(std::string_view s) {
  SimDesktop::Lock lock(world_->mutex_);
  touch();
  if (set_selected_error != 0) return set_selected_error;
  type(decode_utf8(s));
  return 0;
}

int SimElement::set_value(std::string_view s) {
  SimDesktop::Lock lock(world_->mutex_);
  touch();
  if (set_value_error != 0) return set_value_error;
  text = std::string(s);
  selection = {static_cast<int64_t>(decode_utf8(s).size()), 0};
  return 0;
}

// ---- SimDesktop

SimDesktop::SimDesktop() : clock(mutex_) {}

SimElementPtr SimDesktop::add_app(int32_t pid, std::string name, std::string text) {
  Lock lock(mutex_);
  auto field = std::make_shared<SimElement>(this);
  field->text = text;
  field->selection = {static_cast<int64_t>(decode_utf8(text).size()), 0};
  apps[pid] = SimApp{std::move(name), field, false, false, 0};
  if (!front_pid) front_pid = pid;
  return field;
}

SimElementPtr SimDesktop::focused_field() {
  Lock lock(mutex_);
  if (!front_pid) return nullptr;
  auto it = apps.find(*front_pid);
  if (it == apps.end()) return nullptr;
  return it->second.focused;
}

std::optional<int32_t> SimDesktop::frontmost_pid() {
  Lock lock(mutex_);
  return front_pid;
}

ToolAnswer SimDesktop::query_frontmost_pid_tool() {
  Lock lock(mutex_);
  return pid_tool;
}

ToolAnswer SimDesktop::query_frontmost_name_tool() {
  Lock lock(mutex_);
  return name_tool;
}

std::optional<Point> SimDesktop::pointer() {
  Lock lock(mutex_);
  return pointer_at;
}

std::vector<Rect> SimDesktop::screens() {
  Lock lock(mutex_);
  return screen_list;
}

void SimDesktop::note_ax_call() {
  Lock lock(mutex_);
  ++ax_calls;
}

std::optional<std::string> SimDesktop::frontmost_name() {
  Lock lock(mutex_);
  if (!front_name_known || !front_pid) return std::nullopt;
  auto it = apps.find(*front_pid);
  if (it == apps.end()) return std::nullopt;
  return it->second.name;
}

ActivateOutcome SimDesktop::activate(int32_t pid, int64_t limit_ms) {
  Lock lock(mutex_);
  auto it = activation.find(pid);
  if (it == activation.end()) {
    front_pid = pid;
    return {ActivateStatus::Activated, {}};
  }
  const ActivateOutcome outcome = it->second;
  if (outcome.status == ActivateStatus::TimedOut) clock.advance(limit_ms);
  return outcome;
}

bool SimDesktop::is_trusted() {
  Lock lock(mutex_);
  return trusted;
}

bool SimDesktop::system_element_available() {
  Lock lock(mutex_);
  ++ax_calls;
  return system_available;
}

AxResult<AxElementPtr> SimDesktop::system_focused() {
  Lock lock(mutex_);
  ++ax_calls;
  if (throw_on_focus) throw AccessibilityException("simulated accessibility failure");
  if (system_focus_broken || !front_pid) return std::unexpected(system_focus_error);
  auto it = apps.find(*front_pid);
  if (it == apps.end()) return std::unexpected(system_focus_error);
  if (it->second.hidden_until_manual && !it->second.manual_enabled) return AxElementPtr{};
  return AxElementPtr(it->second.focused);
}

AxResult<AxElementPtr> SimDesktop::app_focused(int32_t pid) {
  Lock lock(mutex_);
  ++ax_calls;
  if (throw_on_focus) throw AccessibilityException("simulated accessibility failure");
  auto it = apps.find(pid);
  if (it == apps.end()) return std::unexpected(kAxCannotComplete);
  if (it->second.hidden_until_manual && !it->second.manual_enabled) return AxElementPtr{};
  return AxElementPtr(it->second.focused);
}

ManualAccessibilityResult SimDesktop::set_manual_accessibility(int32_t pid) {
  Lock lock(mutex_);
  ++ax_calls;
  auto it = apps.find(pid);
  if (it == apps.end()) return {false, 0};
  if (it->second.manual_error != 0) return {true, it->second.manual_error};
  it->second.manual_enabled = true;
  return {true, 0};
}

bool SimDesktop::unicode_key_down(std::u32string_view chunk) {
  Lock lock(mutex_);
  if (key_downs++ == fail_key_down_at) return false;
  keys_log.push_back({SimKeyEvent::Kind::UnicodeDown, clock.now_ms(), std::u32string(chunk)});
  if (auto f = focused_field()) f->type(chunk);
  return true;
}

bool SimDesktop::unicode_key_up() {
  Lock lock(mutex_);
  keys_log.push_back({SimKeyEvent::Kind::UnicodeUp, clock.now_ms(), {}});
  return true;
}

void SimDesktop::paste_key(bool down) {
  {
    Lock lock(mutex_);
    keys_log.push_back({down ? SimKeyEvent::Kind::PasteDown : SimKeyEvent::Kind::PasteUp, clock.now_ms(), {}});
    if (down && clipboard_text) {
      if (auto f = focused_field()) f->type(decode_utf8(*clipboard_text));
    }
  }
  if (down && on_paste) on_paste();
}

std::expected<void, std::string> SimDesktop::copy_keystroke() {
  if (on_copy) on_copy();
  Lock lock(mutex_);
  ++copies;
  if (copy_error) return std::unexpected(*copy_error);
  keys_log.push_back({SimKeyEvent::Kind::Copy, clock.now_ms(), {}});
  auto f = focused_field();
  if (!f || !f->text || f->selection.length <= 0) return {};
  const std::u32string all = decode_utf8(*f->text);
  const auto from = static_cast<std::size_t>(std::min<int64_t>(f->selection.location, all.size()));
  // A copy still on its way keeps its place; the application answers once.
  if (copied_) return {};
  copied_ = encode_utf8(all.substr(from, static_cast<std::size_t>(f->selection.length)));
  reads_until_copied_ = std::max(copy_lands_on_read, 1);
  return {};
}

std::optional<std::string> SimDesktop::read_text() {
  Lock lock(mutex_);
  ++clipboard_reads;
  if (copied_ && --reads_until_copied_ <= 0) {
    clipboard_text = std::move(*copied_);
    copied_.reset();
  }
  if (clipboard_text && !text::is_valid_utf8(*clipboard_text)) return std::nullopt;
  return clipboard_text;
}

std::expected<void, std::string> SimDesktop::write_text(std::string_view text) {
  {
    Lock lock(mutex_);
    if (clipboard_write_error) return std::unexpected(*clipboard_write_error);
  }
  if (refuse_write && refuse_write(text)) return std::unexpected("set_clipboard(sim) refused");
  Lock lock(mutex_);
  clipboard_text = std::string(text);
  clipboard_writes.emplace_back(text);
  return {};
}

}  // namespace qv::platform::sim
