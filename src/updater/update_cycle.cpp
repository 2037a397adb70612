// The background cycle and the version check of UpdateService.
#include <fmt/format.h>

#include "core/log/log.hpp"
#include "rest/http_status.hpp"
#include "updater/http_get.hpp"
#include "updater/update_service.hpp"
#include "updater/version_check_decode.hpp"

namespace qv::updater {
namespace {

constexpr std::string_view kLog = "murmelin_lib::updater";
constexpr std::size_t kMaxAnswerBytes = 1u << 20;

}  // namespace

void UpdateService::check_version_compatibility() {
  const std::string url = version_check_url(d_.api_base_url(), d_.current_version);
  QV_INFO(kLog, "[Updater] Checking version compatibility: {}", url);
  HttpGetOptions o;
  o.total_timeout = d_.version_check_timeout;
  o.cancel = d_.cancel.get();
  o.headers = {{"X-QV-Client", "desktop"},
               {"X-QV-Version", d_.current_version},
               {"X-QV-Platform", std::string(kTarget)},
               {"X-QV-Arch", std::string(kArch)}};
  std::string body;
  auto answer = http_get(url, o, [&body](std::span<const char> chunk, std::optional<std::uint64_t>) {
    body.append(chunk.data(), chunk.size());
    return body.size() <= kMaxAnswerBytes;
  });
  if (!answer) {
    QV_WARN(kLog, "[Updater] Version check request failed: {}", answer.error());
    return;
  }
  if (answer->status < 200 || answer->status > 299) {
    QV_WARN(kLog, "[Updater] Version check returned status {}", rest::status_text(static_cast<int>(answer->status)));
    return;
  }
  auto r = decode_version_check(body);
  if (!r) {
    QV_WARN(kLog, "[Updater] Failed to parse version check response: {}", r.error());
    return;
  }
  QV_INFO(kLog, "[Updater] Version check: current={}, latest={}, min_required={}, force={}", d_.current_version,
          r->latest_version, r->min_required_version, r->force_update);
  if (!r->force_update) return;
  QV_WARN(kLog, "[Updater] Force update required! Current {} < min_required {}", d_.current_version,
          r->min_required_version);
  d_.emit_all("force_update_required", force_update_required_json(*r));
}

void UpdateService::run_cycle() {
  if (!d_.auto_check_update()) {
    QV_INFO(kLog, "[Updater] Background update check skipped (auto_check_update=false)");
    return;
  }
  QV_INFO(kLog, "[Updater] Background update check starting...");
  check_version_compatibility();
  auto updater = d_.build_updater();
  if (!updater) {
    QV_WARN(kLog, "[Updater] Failed to build updater: {}", updater.error());
    return;
  }
  auto found = updater->check();
  if (!found) {
    QV_WARN(kLog, "[Updater] Background check failed: {}", found.error());
    return;
  }
  if (!*found) {
    QV_INFO(kLog, "[Updater] Background check: up-to-date");
    return;
  }
  const Release& r = **found;
  store_update(r);
  const PolicyAndNotes policy = parse_update_policy(r.notes);
  store_policy(policy.policy);
  QV_INFO(kLog, "[Updater] Background check found update: {} (policy: {})", r.version,
          policy_log_name(policy.policy));
  auto info = update_info_json(r, d_.current_version, policy);
  add_install_blocked(info, *updater);
  d_.emit_all("update_available", info);
  if (policy.policy == UpdatePolicy::Silent) silent_install();
}

void UpdateService::silent_install() {
  QV_INFO(kLog, "[Updater] Silent policy — auto-downloading...");
  auto release = take_pending();
  if (!release) return;
  auto updater = d_.build_updater();
  if (!updater) {
    QV_ERROR(kLog, "[Updater] Silent download failed: {}", updater.error());
    return;
  }
  auto done = updater->download_and_install(
      *release, [](std::size_t, std::optional<std::uint64_t>) {},
      [] { QV_INFO(kLog, "[Updater] Silent download complete"); });
  if (!done) {
    QV_ERROR(kLog, "[Updater] Silent download failed: {}", done.error());
    return;
  }
  QV_INFO(kLog, "[Updater] Silent update installed, will apply on restart");
  d_.emit_all("update_ready_to_restart", nullptr);
}

}  // namespace qv::updater
