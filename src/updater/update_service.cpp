#include "updater/update_service.hpp"

#include "core/log/log.hpp"

namespace qv::updater {
namespace {

constexpr std::string_view kLog = "murmelin_lib::updater";

std::string optional_text(std::optional<std::uint64_t> v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

// The announced size is remembered from the first chunk, as the web UI shows
// one total for the whole download.
struct DownloadState {
  bool started = false;
  std::optional<std::uint64_t> total;
  std::uint64_t downloaded = 0;
};

}  // namespace

nlohmann::ordered_json started_event(std::optional<std::uint64_t> content_length) {
  nlohmann::ordered_json data;
  data["contentLength"] = content_length ? nlohmann::ordered_json(*content_length) : nlohmann::ordered_json(nullptr);
  return {{"event", "Started"}, {"data", data}};
}

nlohmann::ordered_json progress_event(std::uint64_t chunk_length, std::uint64_t downloaded,
                                      std::optional<std::uint64_t> total) {
  nlohmann::ordered_json data;
  data["chunkLength"] = chunk_length;
  data["downloaded"] = downloaded;
  data["total"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr);
  return {{"event", "Progress"}, {"data", data}};
}

nlohmann::ordered_json finished_event() { return {{"event", "Finished"}}; }

void add_install_blocked(nlohmann::ordered_json& info, const Updater& updater) {
  auto blocked = updater.install_blocked();
  info["installBlocked"] = blocked ? nlohmann::ordered_json(*blocked) : nlohmann::ordered_json(nullptr);
}

std::optional<Release> UpdateService::pending_update() const {
  std::lock_guard lock(update_mutex_);
  return pending_update_;
}

std::optional<UpdatePolicy> UpdateService::pending_policy() const {
  std::lock_guard lock(policy_mutex_);
  return pending_policy_;
}

std::optional<Release> UpdateService::take_pending() {
  std::lock_guard lock(update_mutex_);
  return std::exchange(pending_update_, std::nullopt);
}

void UpdateService::store_update(const Release& r) {
  std::lock_guard lock(update_mutex_);
  pending_update_ = r;
}

void UpdateService::store_policy(UpdatePolicy p) {
  std::lock_guard lock(policy_mutex_);
  pending_policy_ = p;
}

std::expected<nlohmann::ordered_json, std::string> UpdateService::check_for_update() {
  QV_INFO(kLog, "[Updater] Checking for updates...");
  auto updater = d_.build_updater();
  if (!updater) return std::unexpected(updater.error());
  auto found = updater->check();
  if (!found) return std::unexpected(found.error());
  if (!*found) {
    QV_INFO(kLog, "[Updater] App is up-to-date");
    return nlohmann::ordered_json(nullptr);
  }
  const Release& r = **found;
  QV_INFO(kLog, "[Updater] Update available: {} -> {}", d_.current_version, r.version);
  const PolicyAndNotes policy = parse_update_policy(r.notes);
  auto info = update_info_json(r, d_.current_version, policy);
  add_install_blocked(info, *updater);
  store_policy(policy.policy);
  store_update(r);
  return info;
}

std::expected<void, std::string> UpdateService::download_and_install_update(
    const std::function<void(const nlohmann::ordered_json&)>& on_event) {
  auto release = take_pending();
  if (!release) return std::unexpected(std::string(kNoPendingUpdate));
  QV_INFO(kLog, "[Updater] Starting download of version {}...", release->version);
  auto updater = d_.build_updater();
  if (!updater) return std::unexpected(updater.error());

  DownloadState st;
  auto on_chunk = [&](std::size_t length, std::optional<std::uint64_t> total) {
    if (!st.started) {
      st.total = total;
      on_event(started_event(st.total));
      st.started = true;
      QV_INFO(kLog, "[Updater] Download started, total size: {} bytes", optional_text(st.total));
    }
    st.downloaded += length;
    on_event(progress_event(length, st.downloaded, st.total));
  };
  auto on_done = [&] {
    on_event(finished_event());
    QV_INFO(kLog, "[Updater] Download complete, installing...");
  };
  auto installed = updater->download_and_install(*release, on_chunk, on_done);
  if (!installed) return installed;
  QV_INFO(kLog, "[Updater] Update installed successfully");
  d_.emit_all("update_installed", nullptr);
  return {};
}

void UpdateService::restart_app() {
  QV_INFO(kLog, "[Updater] Restarting app to apply update...");
  d_.restart();
}

}  // namespace qv::updater
