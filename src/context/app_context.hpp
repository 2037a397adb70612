// The application context fixed at build time: configuration, the declared
// main window, the embedded web assets with their per-page security policy,
// the icons, and the URL scope of the opener. Built once; immutable after.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"

namespace qv::context {

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string deep_link_scheme;
  platform::WindowSpec main_window;
  std::vector<std::string> open_scope_hosts;  // https only, exact host
  std::vector<std::string> open_scope_mail;   // the contact and support addresses (mailto:)
  std::vector<std::string> grant_windows;     // windows whose pages may use shell operations
  std::vector<std::string> grant_operations;  // the shell operations they may use
  // Operations a window's page may apply to its own window only.
  std::map<std::string, std::vector<std::string>, std::less<>> grant_own_window;
  // The commands each window's page may invoke ("*": all); unlisted windows none.
  std::map<std::string, std::vector<std::string>, std::less<>> window_commands;
  platform::Json plugins;                     // per-plugin configuration
  std::span<const std::uint8_t> tray_icon_png;
  std::span<const std::uint8_t> window_icon_png;
};

// Parses the embedded configuration. Throws only on malformed build data,
// which the generator already rejects.
AppContext build_generated_context();

// Maps page routes to their files: "/" → "/index.html", "/overlay" and
// "/overlay/" → "/overlay/index.html"; drops a query or fragment.
std::string resolve_asset_path(std::string_view path);

// The decompressed asset with its MIME type and policy; none when unknown or
// when the embedded data is damaged.
std::optional<platform::Asset> load_asset(std::string_view path);

// All embedded paths, in table order.
std::vector<std::string> asset_paths();

}  // namespace qv::context
