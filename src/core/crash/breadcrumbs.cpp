#include "core/crash/breadcrumbs.hpp"

#include <algorithm>
#include <cstring>

#include "core/crash/signal_safe_io.hpp"
#include "core/log/format.hpp"
#include "core/text/utf8.hpp"

namespace qv::crash {

namespace {

std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return out;
}

std::string replace_all(const std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::string out;
  std::size_t start = 0;
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, start)) {
    out.append(text, start, pos - start);
    out.append(to);
    start = pos + from.size();
  }
  out.append(text, start, std::string::npos);
  return out;
}

}  // namespace

BreadcrumbRing::BreadcrumbRing(std::size_t capacity, std::optional<std::string> home)
    : capacity_(std::max<std::size_t>(capacity, 1)),
      home_(home && home->size() > 1 ? std::move(home) : std::nullopt),
      slots_(new Slot[capacity_]) {}

void BreadcrumbRing::add(log::Level level, std::string_view target, std::string_view message,
                         std::chrono::system_clock::time_point time) {
  std::string msg = one_line(message);
  if (home_) msg = replace_all(msg, *home_, "~");
  const std::string tgt = one_line(target);
  const auto t = text::utf8_prefix(tgt, kTargetBytes);
  const auto m = text::utf8_prefix(msg, kMessageBytes);

  std::lock_guard lock(mutex_);
  const std::uint64_t index = head_.load(std::memory_order_relaxed);
  Slot& slot = slots_[index % capacity_];
  slot.seq.fetch_add(1, std::memory_order_acq_rel);  // odd: being written
  std::atomic_thread_fence(std::memory_order_release);
  slot.time_ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  slot.level = static_cast<std::uint8_t>(level);
  slot.target_len = static_cast<std::uint8_t>(t.size());
  slot.message_len = static_cast<std::uint16_t>(m.size());
  std::memcpy(slot.target, t.data(), t.size());
  std::memcpy(slot.message, m.data(), m.size());
  slot.seq.fetch_add(1, std::memory_order_release);  // even: complete
  head_.store(index + 1, std::memory_order_release);
}

std::vector<Breadcrumb> BreadcrumbRing::snapshot() const {
  std::lock_guard lock(mutex_);
  const std::uint64_t head = head_.load(std::memory_order_relaxed);
  const std::uint64_t count = std::min<std::uint64_t>(head, capacity_);
  std::vector<Breadcrumb> out;
  for (std::uint64_t i = head - count; i < head; ++i) {
    const Slot& s = slots_[i % capacity_];
    out.push_back({s.time_ms, static_cast<log::Level>(s.level), std::string(s.target, s.target_len),
                   std::string(s.message, s.message_len)});
  }
  return out;
}

void BreadcrumbRing::write_report_lines(int fd) const noexcept {
  const std::uint64_t head = head_.load(std::memory_order_acquire);
  const std::uint64_t count = head < capacity_ ? head : capacity_;
  for (std::uint64_t i = head - count; i < head; ++i) {
    const Slot& s = slots_[i % capacity_];
    const std::uint32_t before = s.seq.load(std::memory_order_acquire);
    if (before & 1u) continue;
    // Copy first, then check that no writer touched the slot meanwhile.
    char target[kTargetBytes];
    char message[kMessageBytes];
    const std::int64_t time_ms = s.time_ms;
    const std::uint8_t level = s.level;
    std::size_t tlen = std::min<std::size_t>(s.target_len, kTargetBytes);
    std::size_t mlen = std::min<std::size_t>(s.message_len, kMessageBytes);
    std::memcpy(target, s.target, tlen);
    std::memcpy(message, s.message, mlen);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s.seq.load(std::memory_order_relaxed) != before) continue;
    sigsafe::write_str(fd, "crumb ");
    sigsafe::write_dec(fd, time_ms);
    sigsafe::write_str(fd, " ");
    sigsafe::write_dec(fd, level);
    sigsafe::write_str(fd, " ");
    sigsafe::write_bytes(fd, target, tlen);
    sigsafe::write_str(fd, "\t");
    sigsafe::write_bytes(fd, message, mlen);
    sigsafe::write_str(fd, "\n");
  }
}

}  // namespace qv::crash
