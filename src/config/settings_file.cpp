#include "config/settings_file.hpp"

#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "config/atomic_file.hpp"
#include "config/json_tree.hpp"
#include "config/settings_decode.hpp"
#include "config/settings_encode.hpp"
#include "config/settings_enums.hpp"
#include "config/settings_errors.hpp"
#include "config/settings_ops.hpp"
#include "config/text.hpp"
#include "core/log/log.hpp"
#include "core/text/utf8.hpp"

namespace fs = std::filesystem;

namespace qv::config {
namespace {

constexpr const char* kTarget = "murmelin_lib::commands";
constexpr const char* kFolder = "Quillvox";
constexpr const char* kLegacyFolder = "Murmelin";
constexpr const char* kFileName = "settings.json";

fs::path app_support(const env::Paths& paths) { return paths.app_support_dir().value_or(fs::path(".")); }

bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// What the raw object says about its age; all false for text that is no object.
struct Observations {
  bool legacy_display_keys = false;
  bool legacy_address_keys = false;
  bool trigger_present = false;
  bool mic_list_missing = false;
  std::optional<std::string> touchpad_text;
};

Observations observe(const std::expected<JsonNode, std::string>& tree) {
  Observations o;
  if (!tree || tree->kind != JsonNode::Kind::Object) return o;
  const JsonNode& obj = *tree;
  o.legacy_display_keys = !obj.find("voice_input_animation_mode") &&
                          (obj.find("enable_realtime_transcription") || obj.find("enable_animation"));
  o.legacy_address_keys = obj.find("server_url") || obj.find("backend_url");
  const JsonNode* trigger = obj.find("voice_input_trigger");
  o.trigger_present = trigger != nullptr;
  o.mic_list_missing = !obj.find("mic_preferences");
  if (trigger) {
    if (const JsonNode* t = trigger->find("touchpad"); t && t->kind == JsonNode::Kind::String) o.touchpad_text = t->string;
  }
  return o;
}

// Keeps the bytes of an unusable settings file beside it (or, when they cannot
// be read, the file itself), because the next save replaces the file.
void keep_aside(const fs::path& path, const std::optional<std::string>& bytes) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::string base = fmt::format("{}.invalid-{}", path.string(), now);
  std::string error;
  for (int n = 0; n < 100; ++n) {
    const fs::path copy = n == 0 ? fs::path(base) : fs::path(fmt::format("{}.{}", base, n));
    if (!bytes) {
      // Bytes that cannot be read cannot be copied: move the entry itself aside.
      std::error_code ec;
      if (fs::exists(fs::symlink_status(copy, ec))) continue;
      fs::rename(path, copy, ec);
      if (!ec) {
        QV_WARN(kTarget, "Kept the unusable settings file at {}", copy.string());
        return;
      }
      error = ec.message();
      break;
    }
    auto written = write_new_file(copy, *bytes, 0600);
    if (written) {
      QV_WARN(kTarget, "Kept a copy of the unusable settings file at {}", copy.string());
      return;
    }
    error = written.error();
    if (file_exists(copy)) continue;
    break;
  }
  QV_WARN(kTarget, "Could not keep a copy of the unusable settings file {}: {}", path.string(), error);
}

Settings use_defaults() {
  QV_INFO(kTarget, "Using default settings");
  return default_settings();
}

}  // namespace

fs::path settings_path(const env::Paths& paths) {
  const fs::path base = app_support(paths);
  const fs::path dir = base / kFolder;
  std::error_code ec;
  fs::create_directories(base, ec);
  // Owner-only: the folder holds the API key and the settings history.
  ::mkdir(dir.c_str(), 0700);
  return dir / kFileName;
}

fs::path settings_path() { return settings_path(env::Paths::from_process()); }

fs::path legacy_settings_path(const env::Paths& paths) { return app_support(paths) / kLegacyFolder / kFileName; }

std::expected<void, std::string> save_settings(const Settings& settings, const env::Paths& paths) {
  const fs::path path = settings_path(paths);
  auto text = settings_to_file_text(settings);
  if (!text) return std::unexpected(fmt::format("Failed to serialize settings: {}", text.error()));

  static std::mutex save_mutex;  // one writer at a time, so saves never interleave
  std::lock_guard lock(save_mutex);
  auto written = write_file_atomically(path, *text, 0600);
  if (!written) return std::unexpected(fmt::format("Failed to write settings file: {}", written.error()));
  if (written->permissions_error) {
    QV_WARN(kTarget, "Failed to set restrictive permissions on settings file: {}", *written->permissions_error);
  }
  QV_INFO(kTarget, "Settings saved to {}", path.string());
  return {};
}

std::expected<void, std::string> save_settings(const Settings& settings) {
  return save_settings(settings, env::Paths::from_process());
}

Settings load_settings(const env::Paths& paths) {
  const fs::path path = settings_path(paths);
  const fs::path legacy = legacy_settings_path(paths);
  const bool from_legacy = !file_exists(path) && file_exists(legacy);
  const fs::path& chosen = from_legacy ? legacy : path;
  if (!file_exists(chosen)) return use_defaults();

  // Only the current file is kept aside: a broken legacy file is never overwritten.
  auto give_up = [&](const std::optional<std::string>& bytes) {
    if (!from_legacy) keep_aside(chosen, bytes);
    return use_defaults();
  };

  auto bytes = read_whole_file(chosen);
  if (!bytes) {
    QV_WARN(kTarget, "Failed to read settings file: {}", bytes.error());
    return give_up(std::nullopt);
  }
  if (!text::is_valid_utf8(*bytes)) {
    QV_WARN(kTarget, "Failed to read settings file: {}", decode_error::kInvalidUtf8);
    return give_up(*bytes);
  }

  const auto tree = parse_json_text(*bytes);
  const Observations seen = observe(tree);
  auto decoded = tree ? decode_settings(*tree) : DecodeResult<Settings>(std::unexpected(tree.error()));
  if (!decoded) {
    QV_WARN(kTarget, "Failed to parse settings file: {}", decoded.error());
    return give_up(*bytes);
  }
  Settings settings = std::move(*decoded);

  // Files from before the trigger settings keep their recording shortcut.
  if (!seen.trigger_present) settings.voice_input_trigger.keyboard.hotkey = settings.hotkey;
  sync_keyboard_hotkey(settings);

  const bool migrate_mics = seen.mic_list_missing;
  if (migrate_mics) {
    std::vector<MicPreference> list;
    if (settings.audio_device_id) list.push_back({*settings.audio_device_id, true});
    list.push_back({kSystemDefaultDeviceId, true});
    settings.mic_preferences = std::move(list);
    settings.audio_device_id.reset();
    QV_INFO(kTarget, "Migrated audio_device_id → mic_preferences ({} entries)", settings.mic_preferences.size());
  }

  // A legacy or differently spelt touchpad value is rewritten in its current name.
  const bool touchpad_renamed =
      seen.touchpad_text && *seen.touchpad_text != enum_name(settings.voice_input_trigger.touchpad);
  if (migrate_mics || seen.legacy_display_keys || seen.legacy_address_keys || !seen.trigger_present || from_legacy ||
      touchpad_renamed) {
    (void)save_settings(settings, paths);
  }

  if (from_legacy) {
    QV_INFO(kTarget, "Loaded settings from legacy path {} and migrated to {}", legacy.string(), path.string());
  } else {
    QV_INFO(kTarget, "Loaded settings from {}", path.string());
  }
  return settings;
}

Settings load_settings() { return load_settings(env::Paths::from_process()); }

}  // namespace qv::config
