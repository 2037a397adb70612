#include "config/env_config.hpp"

#include "build_config.hpp"
#include "config/service_urls.hpp"
#include "config/text.hpp"
#include "core/text/utf8.hpp"

namespace qv::config {
namespace {

std::optional<std::string> usable(std::optional<std::string> raw) {
  if (!raw || !text::is_valid_utf8(*raw)) return std::nullopt;
  const std::string_view t = trim(*raw);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

template <class F>
std::optional<std::string> and_then(std::optional<std::string> v, F&& f) {
  if (!v) return std::nullopt;
  return f(*v);
}

}  // namespace

EnvConfig::EnvConfig(const env::EnvSource& process_env, const DotenvStore& dotenv, std::string default_api_base,
                     std::string default_websocket_url)
    : env_(process_env),
      dotenv_(dotenv),
      default_api_base_(std::move(default_api_base)),
      default_websocket_url_(std::move(default_websocket_url)) {}

EnvConfig::EnvConfig(const env::EnvSource& process_env, const DotenvStore& dotenv)
    : EnvConfig(process_env, dotenv, std::string(build::kDefaultApiBaseUrl), std::string(build::kDefaultWebsocketUrl)) {}

std::optional<std::string> EnvConfig::lookup_env(std::string_view key) const {
  if (auto v = usable(env_.get(key))) return v;
  return usable(dotenv_.get(key));
}

std::optional<std::string> EnvConfig::env_with_prefix(std::string_view name) const {
  if (auto v = lookup_env(std::string("QUILLVOX_").append(name))) return v;
  return lookup_env(std::string("MURMELIN_").append(name));
}

void EnvConfig::load_dotenv_files() const { dotenv_.load(); }

std::string EnvConfig::api_base_url() const {
  if (auto v = and_then(env_with_prefix("API_BASE"), normalize_http_url)) return *v;
  if (auto v = and_then(lookup_env("NEXT_PUBLIC_API_BASE"), normalize_http_url)) return *v;
  if (auto v = and_then(env_with_prefix("WS_URL"), normalize_ws_url)) return rest_base_from_ws(*v);
  return default_api_base_;
}

std::string EnvConfig::websocket_url() const {
  if (auto v = and_then(env_with_prefix("WS_URL"), normalize_ws_url)) return *v;
  auto base = and_then(env_with_prefix("API_BASE"), normalize_http_url);
  if (!base) base = and_then(lookup_env("NEXT_PUBLIC_API_BASE"), normalize_http_url);
  if (base) return ws_url_from_rest_base(*base);
  return default_websocket_url_;
}

const EnvConfig& process_env_config() {
  static const env::ProcessEnv env;
  static const DotenvStore dotenv{DotenvStore::FolderProvider(default_dotenv_folders)};
  static const EnvConfig config(env, dotenv);
  return config;
}

std::optional<std::string> lookup_env(std::string_view key) { return process_env_config().lookup_env(key); }
std::optional<std::string> env_with_prefix(std::string_view name) { return process_env_config().env_with_prefix(name); }
void load_dotenv_files() { process_env_config().load_dotenv_files(); }
std::string api_base_url() { return process_env_config().api_base_url(); }
std::string websocket_url() { return process_env_config().websocket_url(); }

}  // namespace qv::config
