#include "context/app_context.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

#include "context/generated.hpp"

namespace qv::context {

AppContext build_generated_context() {
  auto j = platform::Json::parse(generated::kContextJson);
  AppContext c;
  c.product_name = j.at("product_name").get<std::string>();
  c.version = j.at("version").get<std::string>();
  c.identifier = j.at("identifier").get<std::string>();
  c.description = j.value("description", "");
  c.deep_link_scheme = j.at("deep_link_scheme").get<std::string>();
  const auto& w = j.at("main_window");
  auto& m = c.main_window;
  m.label = w.at("label").get<std::string>();
  m.url = w.at("url").get<std::string>();
  m.title = w.value("title", "");
  m.width = w.at("width").get<double>();
  m.height = w.at("height").get<double>();
  m.min_width = w.value("min_width", 0.0);
  m.min_height = w.value("min_height", 0.0);
  m.visible = w.value("visible", false);
  m.centered = w.value("centered", true);
  m.transparent = w.value("transparent", false);
  m.decorations = w.value("decorations", true);
  m.resizable = w.value("resizable", true);
  m.focus = w.value("focus", true);
  c.open_scope_hosts = j.value("open_scope_hosts", std::vector<std::string>{});
  for (const char* key : {"contact_email", "support_email"})
    if (auto address = j.value(key, std::string{}); !address.empty()) c.open_scope_mail.push_back(address);
  c.plugins = j.value("plugins", platform::Json::object());
  if (j.contains("grants")) {
    c.grant_windows = j["grants"].value("windows", std::vector<std::string>{});
    c.grant_operations = j["grants"].value("operations", std::vector<std::string>{});
    if (j["grants"].contains("own_window"))
      for (const auto& [window, ops] : j["grants"]["own_window"].items())
        c.grant_own_window.emplace(window, ops.get<std::vector<std::string>>());
  }
  if (j.contains("commands"))
    for (const auto& [window, names] : j["commands"].items())
      c.window_commands.emplace(window, names.get<std::vector<std::string>>());
  c.tray_icon_png = {generated::kTrayIconPng, generated::kTrayIconPngSize};
  c.window_icon_png = {generated::kWindowIconPng, generated::kWindowIconPngSize};
  return c;
}

std::string resolve_asset_path(std::string_view path) {
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.empty() || path == "/") return "/index.html";
  if (path == "/overlay" || path == "/overlay/") return "/overlay/index.html";
  std::string p(path);
  if (p.front() != '/') p.insert(p.begin(), '/');
  return p;
}

std::optional<platform::Asset> load_asset(std::string_view path) {
  const std::string key = resolve_asset_path(path);
  const auto* begin = generated::kAssets;
  const auto* end = generated::kAssets + generated::kAssetCount;
  const auto* it = std::lower_bound(begin, end, key, [](const generated::EmbeddedAsset& a, const std::string& k) {
    return std::strcmp(a.path, k.c_str()) < 0;
  });
  if (it == end || key != it->path) return std::nullopt;
  platform::Asset out;
  out.mime = it->mime;
  out.csp = it->csp;
  out.body.resize(it->raw_size);
  std::size_t decoded = it->raw_size;
  if (it->raw_size > 0) {
    auto r = BrotliDecoderDecompress(it->size, it->data, &decoded, reinterpret_cast<std::uint8_t*>(out.body.data()));
    if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->raw_size) return std::nullopt;
  }
  return out;
}

std::vector<std::string> asset_paths() {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < generated::kAssetCount; ++i) out.emplace_back(generated::kAssets[i].path);
  return out;
}

}  // namespace qv::context
