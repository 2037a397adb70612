// The update commands and the work of one background cycle, over the shared
// slots `pendingUpdate` and `pendingPolicy`.
//
// Threading: every member blocks (network, files) except get_update_device_id
// and restart_app; call the others on the blocking pool. Members may run at
// the same time from the background task and the commands; each slot has its
// own lock, held only for a store or a take.
// Lifetime: the dependencies' functions must stay callable as long as the
// service is used.
// Failure: commands answer the error text; the background cycle only logs
// ("[Updater] …" lines, target murmelin_lib::updater) and never throws.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "updater/release.hpp"
#include "updater/update_policy.hpp"
#include "updater/updater.hpp"

namespace qv::updater {

inline constexpr std::string_view kNoPendingUpdate = "No pending update available";

struct UpdateServiceDeps {
  std::string current_version;
  // build_updater: the checker for one check, or its error.
  std::function<std::expected<Updater, std::string>()> build_updater;
  // The REST base of the version check.
  std::function<std::string()> api_base_url;
  // auto_check_update from the settings (true while no state is managed).
  std::function<bool()> auto_check_update;
  // Events to every window.
  std::function<void(std::string_view event, const nlohmann::json& payload)> emit_all;
  // Ends this instance and starts the installed program; does not return.
  std::function<void()> restart;
  std::function<std::string()> device_id;
  std::chrono::milliseconds version_check_timeout{10'000};
  // Shared with the updaters build_updater makes; set by stop_transfers.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

class UpdateService {
 public:
  explicit UpdateService(UpdateServiceDeps deps) : d_(std::move(deps)) {}

  // UpdateInfo, or null when there is no newer version.
  std::expected<nlohmann::ordered_json, std::string> check_for_update();
  // Takes the pending update and installs it; `on_event` receives the
  // DownloadEvent messages in order. Errors: kNoPendingUpdate, or the updater's text.
  std::expected<void, std::string> download_and_install_update(
      const std::function<void(const nlohmann::ordered_json&)>& on_event);
  void restart_app();
  std::string get_update_device_id() { return d_.device_id(); }
  // Ends running and later transfers ("cancelled"), so that quitting does
  // not wait for a slow or stalled download. Any thread; does not block.
  void stop_transfers() { d_.cancel->store(true); }

  // One background cycle: settings gate, version check, update check,
  // announcement, and the silent install when the release asks for it.
  void run_cycle();
  // The version check alone (logs, and emits force_update_required).
  void check_version_compatibility();

  // The slots, for tests and the web UI's state.
  std::optional<Release> pending_update() const;
  std::optional<UpdatePolicy> pending_policy() const;

 private:
  std::optional<Release> take_pending();
  void store_update(const Release& r);
  void store_policy(UpdatePolicy p);
  void silent_install();

  UpdateServiceDeps d_;
  mutable std::mutex update_mutex_;
  std::optional<Release> pending_update_;
  mutable std::mutex policy_mutex_;
  std::optional<UpdatePolicy> pending_policy_;
};

// DownloadEvent messages.
nlohmann::ordered_json started_event(std::optional<std::uint64_t> content_length);
nlohmann::ordered_json progress_event(std::uint64_t chunk_length, std::uint64_t downloaded,
                                      std::optional<std::uint64_t> total);
nlohmann::ordered_json finished_event();

// Sets the UpdateInfo member "installBlocked": why this copy cannot install
// the update itself, or null when it can.
void add_install_blocked(nlohmann::ordered_json& info, const Updater& updater);

}  // namespace qv::updater
