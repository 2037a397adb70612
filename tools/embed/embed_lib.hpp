// The build-time generator that turns the built web UI (out/), the icons and
// config/app_context.json into C++ data compiled into the program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::embed {

struct HtmlScan {
  std::vector<std::string> inline_scripts;  // exact bytes of every <script> without src
  std::vector<std::string> problems;        // inline handlers or javascript: URLs (hashes cannot allow them)
};
HtmlScan scan_html(std::string_view html);

// "'sha256-<base64 of SHA-256>'"
std::string script_hash(std::string_view script);

// The base policy with script-src reduced to its sources minus 'unsafe-inline',
// plus the given hashes, so no inline script runs unless it is listed.
std::string csp_with_hashes(std::string_view base, const std::vector<std::string>& hashes);

std::string mime_for(std::string_view path);
std::string brotli_compress(std::string_view data);

struct Options {
  std::filesystem::path out_dir;      // built web UI
  std::filesystem::path config;       // app_context.json
  std::filesystem::path tray_icon;    // 44 x 44 PNG
  std::filesystem::path window_icon;  // 32 x 32 PNG
  std::filesystem::path output_cpp;
  std::filesystem::path manifest;     // JSON summary: paths, per-page hashes, common hashes
};

// Writes output_cpp and manifest; fails with a message naming the problem.
std::expected<void, std::string> generate(const Options& options);

}  // namespace qv::embed
