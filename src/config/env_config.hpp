// Overrides of service addresses and keys from the process environment, backed
// by the developer files `.env`/`.env.local`. Nothing is cached except the file
// pairs: every call re-reads the process environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/dotenv.hpp"
#include "core/env/env_source.hpp"

namespace qv::config {

class EnvConfig {
 public:
  // Neither argument is owned; both must outlive this object. Safe for
  // concurrent use when `process_env` is.
  EnvConfig(const env::EnvSource& process_env, const DotenvStore& dotenv, std::string default_api_base,
            std::string default_websocket_url);
  // Uses the build's built-in service addresses.
  EnvConfig(const env::EnvSource& process_env, const DotenvStore& dotenv);

  // The trimmed process value when set, valid UTF-8 and non-blank; else the
  // trimmed non-blank file value (the files are loaded on the first such miss).
  std::optional<std::string> lookup_env(std::string_view key) const;
  // lookup_env of "QUILLVOX_" + name, else of "MURMELIN_" + name.
  std::optional<std::string> env_with_prefix(std::string_view name) const;
  // Loads the override files now (at most once per store).
  void load_dotenv_files() const;

  // The REST base: API_BASE, NEXT_PUBLIC_API_BASE, the origin of WS_URL, or the built-in base.
  std::string api_base_url() const;
  // The streaming address: WS_URL, the REST base override with ws(s) and
  // "/ws/audio", or the built-in address.
  std::string websocket_url() const;

 private:
  const env::EnvSource& env_;
  const DotenvStore& dotenv_;
  std::string default_api_base_;
  std::string default_websocket_url_;
};

// The process-wide configuration: the real environment and the files beside
// the working folder and the executable. Thread-safe.
const EnvConfig& process_env_config();

std::optional<std::string> lookup_env(std::string_view key);
std::optional<std::string> env_with_prefix(std::string_view name);
void load_dotenv_files();
std::string api_base_url();
std::string websocket_url();

}  // namespace qv::config
