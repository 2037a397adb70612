#include "core/env/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <system_error>

#include "build_config.hpp"

namespace fs = std::filesystem;

namespace qv::env {
namespace {

// XDG values must be absolute; relative ones are ignored as the rules say.
std::optional<fs::path> absolute_or_none(const std::optional<std::string>& v) {
  if (!v || v->empty()) return std::nullopt;
  fs::path p(*v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> xdg(const EnvSource& env, const char* name, const std::optional<fs::path>& home,
                            const char* fallback) {
  if (auto p = absolute_or_none(env.get(name))) return p;
  if (home) return *home / fallback;
  return std::nullopt;
}

}  // namespace

Paths Paths::from_env(const EnvSource& env, bool use_passwd) {
  Paths p;
  p.home = absolute_or_none(env.get("HOME"));
  if (!p.home && use_passwd) {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') p.home = fs::path(pw->pw_dir);
  }
  p.config_home = xdg(env, "XDG_CONFIG_HOME", p.home, ".config");
  p.state_home = xdg(env, "XDG_STATE_HOME", p.home, ".local/state");
  p.data_home = xdg(env, "XDG_DATA_HOME", p.home, ".local/share");
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (!ec) p.cwd = cwd;
  return p;
}

Paths Paths::from_process() { return from_env(ProcessEnv{}, true); }

std::optional<fs::path> Paths::home_log_dir() const {
  if (!state_home) return std::nullopt;
  return *state_home / std::string(build::kProductName);
}

fs::path Paths::log_dir() const {
  if (auto d = home_log_dir()) return *d;
  if (config_home) return *config_home / std::string(build::kProductName) / "logs";
  if (cwd) return *cwd / "logs";
  return fs::path(".") / "logs";
}

fs::path Paths::crash_dir() const { return log_dir() / "crashes"; }

std::optional<fs::path> Paths::app_data_dir() const {
  if (!data_home) return std::nullopt;
  return *data_home / std::string(build::kIdentifier);
}

}  // namespace qv::env
