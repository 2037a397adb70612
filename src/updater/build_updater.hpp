// Prepares the updater for one check: the endpoint (the configured one, or
// QUILLVOX_UPDATE_URL / MURMELIN_UPDATE_URL), the device and version headers,
// the signing key and the install folder. Safe from any thread; reads the
// environment, logs the endpoint choice.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "config/env_config.hpp"
#include "updater/updater.hpp"

namespace qv::updater {

struct UpdaterSetup {
  std::string configured_endpoint;  // from the application context
  std::string public_key;           // from the application context
  std::string current_version;
  std::filesystem::path install_dir;
  std::filesystem::path self_exe;
  std::chrono::milliseconds stall_timeout{60'000};
  std::shared_ptr<const std::atomic<bool>> cancel;  // see UpdaterConfig
};

enum class EndpointSource { Configured, Override, InvalidOverride };
struct EndpointChoice {
  std::string endpoint;
  EndpointSource source = EndpointSource::Configured;
};

// An override that begins with "http" replaces the configured endpoint when
// it is an https URL or a plain http URL to this machine; any other such value
// is invalid and the configured endpoint stays. A value not beginning with
// "http" is ignored. Pure.
EndpointChoice choose_endpoint(const std::string& configured, const std::optional<std::string>& override_value);

Updater build_updater(const UpdaterSetup& setup, const config::EnvConfig& env, const std::string& device_id);

}  // namespace qv::updater
