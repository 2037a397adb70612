// Per-user folders of the program on Linux, after the XDG base-directory rules.
// Built once from an EnvSource (tests pass a MapEnv rooted in a temporary
// folder). A value object: copy freely, no I/O except in the functions that say
// they create folders.
#pragma once

#include <filesystem>
#include <optional>

#include "core/env/env_source.hpp"

namespace qv::env {

struct Paths {
  std::optional<std::filesystem::path> home;         // $HOME, else the password database (process env only)
  std::optional<std::filesystem::path> config_home;  // $XDG_CONFIG_HOME, else ~/.config
  std::optional<std::filesystem::path> state_home;   // $XDG_STATE_HOME, else ~/.local/state
  std::optional<std::filesystem::path> data_home;    // $XDG_DATA_HOME, else ~/.local/share
  std::optional<std::filesystem::path> cwd;          // working folder, when it can be determined

  // use_passwd: fall back to getpwuid when HOME is unset (off for tests).
  static Paths from_env(const EnvSource& env, bool use_passwd = false);
  static Paths from_process();

  // The application-support folder (settings live in Quillvox/ below it).
  std::optional<std::filesystem::path> app_support_dir() const { return config_home; }
  // The home-based log folder ($XDG_STATE_HOME/Quillvox); none without a state folder.
  std::optional<std::filesystem::path> home_log_dir() const;
  // The log folder with its fallbacks: home log folder, <app-support>/Quillvox/logs,
  // <cwd>/logs, "logs".
  std::filesystem::path log_dir() const;
  // Pending crash reports.
  std::filesystem::path crash_dir() const;
  // The application's data folder (holds auth.json).
  std::optional<std::filesystem::path> app_data_dir() const;
};

}  // namespace qv::env
