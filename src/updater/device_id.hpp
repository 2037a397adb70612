// The anonymous device identifier sent with every update request: SipHash-1-3
// (key of 16 zero bytes) over host name, user name and the per-user
// application-support path, each followed by one 0xFF byte; written as 16
// lower-case hexadecimal digits. Stable for one machine and user.
//
// The hashing is pure; compute_device_id reads the environment and the host
// name (no prefixes, no .env files). Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/env/env_source.hpp"

namespace qv::updater {

std::uint64_t siphash13(std::span<const std::uint8_t> data, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

struct DeviceIdParts {
  std::optional<std::string> host;
  std::optional<std::string> user;
  std::optional<std::string> support_dir;  // home + "/Library/Application Support"
};

// Absent parts are left out; with none the hash is over no bytes.
std::string device_id_from_parts(const DeviceIdParts& parts);

// Host: HOSTNAME, else COMPUTERNAME, else the system's host name. User: USER,
// else USERNAME. Directory: HOME joined with "Library/Application Support";
// the same formula on every system, so the identifier never changes with a
// port. Invalid UTF-8 is replaced.
DeviceIdParts device_id_parts(const env::EnvSource& env);
std::string compute_device_id(const env::EnvSource& env);
std::string compute_device_id();

}  // namespace qv::updater
