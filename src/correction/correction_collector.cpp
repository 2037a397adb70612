#include "correction/correction_collector.hpp"

#include "core/log/log.hpp"
#include "core/text/ascii.hpp"
#include "core/text/utf8.hpp"

namespace qv::correction {
namespace {

constexpr const char* kTarget = "murmelin_lib::correction";

using text::decode_utf8;

std::string shown(const std::optional<std::string>& text) {
  if (!text) return "None";
  if (text->empty()) return "Some(empty)";
  return fmt::format("Some(len={})", decode_utf8(*text).size());
}

}  // namespace

void CorrectionCollector::register_pending(std::optional<std::string> raw_asr_text, std::string injected_text,
                                           int32_t pid, std::optional<std::string> before_text) {
  const std::size_t chars = decode_utf8(text::trim_ascii(injected_text)).size();
  QV_INFO(kTarget, "[correction] register_pending called: pid={} chars={} before={} raw={}", pid, chars,
          shown(before_text), shown(raw_asr_text));
  if (pid == 0 || chars == 0) {
    QV_INFO(kTarget, "[correction] skip register: empty text or pid=0");
    return;
  }
  if (!host_.collection_enabled()) {
    QV_INFO(kTarget, "[correction] skip register: feature disabled in settings");
    return;
  }
  if (!before_text) {
    QV_INFO(kTarget, "[correction] skip register: before-field read returned None (AX unreadable)");
    return;
  }
  if (stopping_) return;
  host_.spawn_thread("correction-register",
                     [this, raw = std::move(raw_asr_text), text = std::move(injected_text), pid,
                      before = std::move(*before_text)]() mutable {
                       register_observation(std::move(raw), std::move(text), pid, std::move(before));
                     });
}

void CorrectionCollector::register_observation(std::optional<std::string> raw_asr_text, std::string injected_text,
                                               int32_t pid, std::string before_text) {
  const int64_t start = clock_.now_ms();
  std::optional<std::string> after;
  std::optional<std::string> remembered;
  while (clock_.now_ms() - start < kRegisterWindowMs) {
    if (stopping_) return;
    if (auto read = focus_.snapshot_focused_text()) {
      if (*read != before_text) {
        clock_.sleep_ms(kRegisterSettleMs);
        auto second = focus_.snapshot_focused_text();
        after = second ? std::move(second) : std::move(read);
        break;
      }
      remembered = std::move(read);
    }
    clock_.sleep_ms(kRegisterPollMs);
  }
  if (!after) after = std::move(remembered);

  const std::u32string b = decode_utf8(before_text);
  if (!after) {
    QV_INFO(kTarget, "[correction] skip register: post-inject field read returned None");
    return;
  }
  if (*after == before_text) {
    QV_INFO(kTarget, "[correction] skip register: field unchanged after inject (waited {}ms, len={})",
            kRegisterWindowMs, b.size());
    return;
  }
  const std::u32string a = decode_utf8(*after);
  const auto t = locate_inserted_span(b, a);
  if (!t) {
    QV_INFO(kTarget,
            "[correction] skip register: could not locate T in post-inject field (before_chars={}, after_chars={})",
            b.size(), a.size());
    return;
  }

  const int64_t now = clock_.now_ms();
  Observation obs;
  obs.pid = pid;
  obs.injected_field_text = a;
  obs.last_seen_text = a;
  obs.raw_asr_text = std::move(raw_asr_text);
  obs.language = language_of(decode_utf8(injected_text));
  obs.t = *t;
  obs.expires_at = now + kObservationLifetimeMs;
  obs.last_change_at = now;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    while (pending_.size() >= kMaxObservations) pending_.erase(pending_.begin());
    pending_.push_back(std::move(obs));
  }
  QV_INFO(kTarget, "[correction] registered observation for pid={} (T at chars [{}, {}), field_len={})", pid, t->start,
          t->end, a.size());

  if (!observer_running_.exchange(true)) {
    if (!host_.spawn_thread("correction-observer", [this] { run_observer(); })) {
      observer_running_.store(false);
      QV_WARN(kTarget, "[correction] failed to spawn observer thread");
    }
  }
}

void CorrectionCollector::stop() {
  stopping_ = true;
  std::lock_guard lock(mutex_);
  pending_.clear();
}

std::size_t CorrectionCollector::pending_count() {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

void CorrectionCollector::run_observer() {
  QV_INFO(kTarget, "[correction] observer thread started");
  for (;;) {
    observe_cycle();
    if (stopping_) {
      observer_running_.store(false);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      if (!pending_.empty()) continue;
    }
    observer_running_.store(false);
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) {
        QV_INFO(kTarget, "[correction] observer thread idle — exiting");
        return;
      }
    }
    // An observation arrived while exiting. If its registration already
    // started a new observer, leave the work to that one.
    if (observer_running_.exchange(true)) return;
  }
}

void CorrectionCollector::observe_cycle() {
  clock_.sleep_ms(kObserveCycleMs);
  const auto front = focus_.get_frontmost_app_pid();

  bool watched = false;
  if (front) {
    std::lock_guard lock(mutex_);
    for (const auto& o : pending_) watched = watched || o.pid == *front;
  }
  std::optional<std::u32string> reading;
  if (watched) {
    if (auto text = focus_.snapshot_focused_text()) reading = decode_utf8(*text);
  }

  std::vector<Ended> ended;
  {
    std::lock_guard lock(mutex_);
    const int64_t now = clock_.now_ms();
    std::vector<Observation> keep;
    for (auto& o : pending_) {
      if (now >= o.expires_at || !front || o.pid != *front) {
        ended.push_back({o, o.last_seen_text});
        continue;
      }
      if (!reading) {
        keep.push_back(std::move(o));
        continue;
      }
      if (*reading != o.last_seen_text) {
        const std::size_t m = std::max(reading->size(), o.last_seen_text.size());
        if (m > 0 && static_cast<double>(edit_distance(o.last_seen_text, *reading)) / static_cast<double>(m) >
                         kRewriteRatio) {
          ended.push_back({o, o.last_seen_text});
          continue;
        }
        o.last_seen_text = *reading;
        o.last_change_at = now;
        o.changed = true;
        keep.push_back(std::move(o));
        continue;
      }
      if (o.changed && (now - o.last_change_at) / 1000 >= kQuietSeconds) {
        ended.push_back({o, *reading});
        continue;
      }
      keep.push_back(std::move(o));
    }
    pending_ = std::move(keep);
  }

  for (const auto& e : ended) {
    if (e.final_text != e.obs.injected_field_text) report(e);
  }
}

void CorrectionCollector::report(const Ended& e) {
  auto pairs = correction_pairs(e.obs.injected_field_text, e.final_text, e.obs.t, e.obs.raw_asr_text, segmenter_);
  if (pairs.empty()) return;
  if (pairs.size() > kMaxPairsPerReport) {
    QV_INFO(kTarget, "[correction] {} pairs exceeds cap — dropping (likely a rewrite)", pairs.size());
    return;
  }
  QV_INFO(kTarget, "[correction] reporting {} correction pair(s)", pairs.size());
  host_.run_async([this, language = e.obs.language, pairs = std::move(pairs)] {
    upload_corrections(http_, host_.access_token(), host_.api_base_url(), language, pairs);
  });
}

}  // namespace qv::correction
