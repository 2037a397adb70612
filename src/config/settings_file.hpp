// settings.json: where it lives, the save, and the start-up load with its
// migrations of older files. Log target "murmelin_lib::commands".
//
// Every function takes the per-user folders explicitly (tests pass Paths rooted
// in a temporary folder); the overloads without them use the process's folders.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "config/settings.hpp"
#include "core/env/paths.hpp"

namespace qv::config {

// <app-support>/Quillvox/settings.json ("." stands in for an unknown
// application-support folder). Creates the Quillvox folder (mode 0700) and its
// parents when missing; a failure there is ignored.
std::filesystem::path settings_path(const env::Paths& paths);
std::filesystem::path settings_path();
// <app-support>/Murmelin/settings.json, read when the current file is missing.
std::filesystem::path legacy_settings_path(const env::Paths& paths);

// Writes the record in its file form, replacing the file atomically with mode
// 0600. Saves from several threads are serialised, so the file always holds one
// complete record (the last save wins). Errors: "Failed to serialize settings: {}",
// "Failed to write settings file: {}".
std::expected<void, std::string> save_settings(const Settings& settings, const env::Paths& paths);
std::expected<void, std::string> save_settings(const Settings& settings);

// The start-up load: the current file, else the legacy one, else the defaults.
// Migrates older forms and re-saves when needed. A file that cannot be decoded
// is left untouched and a copy is kept as settings.json.invalid-<unix time>; one
// that cannot be read is itself moved to that name. Either way the defaults are
// returned. Never fails.
Settings load_settings(const env::Paths& paths);
Settings load_settings();

}  // namespace qv::config
