#include "embed_lib.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace qv::embed {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::size_t ifind(std::string_view hay, std::string_view needle, std::size_t from) {
  auto it = std::search(hay.begin() + static_cast<std::ptrdiff_t>(std::min(from, hay.size())), hay.end(),
                        needle.begin(), needle.end(), [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                        });
  return it == hay.end() ? std::string_view::npos : static_cast<std::size_t>(it - hay.begin());
}

struct Attr {
  std::string name;
  std::string value;
};

// Parses the attributes of a tag starting after its name; returns the index
// just past the closing '>' (or npos).
std::size_t parse_attrs(std::string_view html, std::size_t i, std::vector<Attr>& attrs) {
  while (i < html.size()) {
    while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
    if (i >= html.size()) return std::string_view::npos;
    if (html[i] == '>') return i + 1;
    if (html[i] == '/') {
      ++i;
      continue;
    }
    std::size_t n0 = i;
    while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '=' && html[i] != '>' &&
           html[i] != '/')
      ++i;
    Attr a{lower(html.substr(n0, i - n0)), {}};
    while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        char q = html[i++];
        std::size_t v0 = i;
        while (i < html.size() && html[i] != q) ++i;
        a.value = std::string(html.substr(v0, i - v0));
        if (i < html.size()) ++i;
      } else {
        std::size_t v0 = i;
        while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '>') ++i;
        a.value = std::string(html.substr(v0, i - v0));
      }
    }
    attrs.push_back(std::move(a));
  }
  return std::string_view::npos;
}

std::string base64(const unsigned char* data, std::size_t n) {
  std::string out(4 * ((n + 2) / 3), '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
  out.resize(static_cast<std::size_t>(len));
  return out;
}

std::expected<std::string, std::string> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void emit_bytes(std::ostream& o, const std::string& name, std::string_view bytes) {
  o << "alignas(16) const unsigned char " << name << "[] = {";
  static const char* hex = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) o << "\n";
    auto b = static_cast<unsigned char>(bytes[i]);
    o << "0x" << hex[b >> 4] << hex[b & 15] << ',';
  }
  if (bytes.empty()) o << "0";
  o << "\n};\n";
}

std::string cpp_string(std::string_view s) {
  // A raw string literal with a delimiter that cannot occur in the text.
  std::string delim = "qv";
  while (s.find(")" + delim + "\"") != std::string_view::npos) delim += "x";
  return "R\"" + delim + "(" + std::string(s) + ")" + delim + "\"";
}

}  // namespace

HtmlScan scan_html(std::string_view html) {
  HtmlScan out;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.substr(i, 4) == "<!--") {
      auto end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    std::size_t n0 = i + 1;
    std::size_t n1 = n0;
    while (n1 < html.size() && (std::isalnum(static_cast<unsigned char>(html[n1])) || html[n1] == '-')) ++n1;
    if (n1 == n0) {
      ++i;
      continue;
    }
    std::string tag = lower(html.substr(n0, n1 - n0));
    std::vector<Attr> attrs;
    std::size_t after = parse_attrs(html, n1, attrs);
    if (after == std::string_view::npos) break;
    bool has_src = false;
    for (const auto& a : attrs) {
      if (a.name == "src") has_src = true;
      if (a.name.size() > 2 && a.name.starts_with("on"))
        out.problems.push_back("inline event handler `" + a.name + "` on <" + tag + ">");
      if ((a.name == "href" || a.name == "src" || a.name == "action") && lower(a.value).starts_with("javascript:"))
        out.problems.push_back("javascript: URL in <" + tag + ">");
    }
    i = after;
    if (tag == "script" || tag == "style") {
      std::size_t close = ifind(html, "</" + tag, after);
      if (close == std::string_view::npos) close = html.size();
      if (tag == "script" && !has_src) out.inline_scripts.emplace_back(html.substr(after, close - after));
      i = close;
    }
  }
  return out;
}

std::string script_hash(std::string_view script) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
  return "'sha256-" + base64(digest, sizeof digest) + "'";
}

std::string csp_with_hashes(std::string_view base, const std::vector<std::string>& hashes) {
  std::string out;
  std::size_t start = 0;
  bool first = true;
  while (start <= base.size()) {
    std::size_t semi = base.find(';', start);
    std::string_view dir = base.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    while (!dir.empty() && dir.front() == ' ') dir.remove_prefix(1);
    while (!dir.empty() && dir.back() == ' ') dir.remove_suffix(1);
    if (!dir.empty()) {
      std::string d(dir);
      if (d.starts_with("script-src ") || d == "script-src") {
        std::istringstream words(d);
        std::string w;
        d.clear();
        while (words >> w)
          if (w != "'unsafe-inline'") d += (d.empty() ? "" : " ") + w;
        for (const auto& h : hashes) d += " " + h;
      }
      out += (first ? "" : "; ") + d;
      first = false;
    }
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return out;
}

std::string mime_for(std::string_view path) {
  static const std::map<std::string, std::string> kTypes{
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"}, {".svg", "image/svg+xml"}, {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"}, {".webp", "image/webp"}, {".wav", "audio/wav"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".map", "application/json"},
  };
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  auto it = kTypes.find(lower(path.substr(dot)));
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

std::string brotli_compress(std::string_view data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return {};
  out.resize(size);
  return out;
}

std::expected<void, std::string> generate(const Options& o) {
  auto config_text = read_all(o.config);
  if (!config_text) return std::unexpected(config_text.error());
  nlohmann::json config;
  try {
    config = nlohmann::json::parse(*config_text);
  } catch (const std::exception& e) {
    return std::unexpected("config: " + std::string(e.what()));
  }
  if (!config.contains("csp") || !config["csp"].is_string()) return std::unexpected("config: missing csp");
  const std::string base_csp = config["csp"].get<std::string>();
  for (const char* key : {"product_name", "version", "identifier", "deep_link_scheme", "main_window"})
    if (!config.contains(key)) return std::unexpected(std::string("config: missing ") + key);
  if (config.contains("dev_url")) {
    auto dev = config["dev_url"].get<std::string>();
    if (!(dev.starts_with("http://") || dev.starts_with("https://")))
      return std::unexpected("config: malformed dev_url " + dev);
  }

  if (!fs::is_directory(o.out_dir)) return std::unexpected("web UI folder not found: " + o.out_dir.string());
  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& e : fs::recursive_directory_iterator(o.out_dir)) {
    if (!e.is_regular_file()) continue;
    std::string rel = "/" + fs::relative(e.path(), o.out_dir).generic_string();
    files.emplace_back(rel, e.path());
  }
  std::sort(files.begin(), files.end());
  for (const char* page : {"/index.html", "/overlay/index.html"})
    if (std::none_of(files.begin(), files.end(), [page](const auto& f) { return f.first == page; }))
      return std::unexpected(std::string("web UI page missing: ") + page);

  std::ostringstream cpp;
  cpp << "// Generated by tools/embed. Do not edit.\n#include \"context/generated.hpp\"\n\n"
         "namespace qv::context::generated {\nnamespace {\n";
  nlohmann::json manifest = {{"assets", nlohmann::json::array()}, {"pages", nlohmann::json::object()}};
  std::vector<std::string> csps;
  std::vector<std::size_t> compressed_sizes;
  std::vector<std::set<std::string>> page_hash_sets;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto bytes = read_all(files[i].second);
    if (!bytes) return std::unexpected(bytes.error());
    std::vector<std::string> hashes;
    if (files[i].first.ends_with(".html")) {
      auto scan = scan_html(*bytes);
      if (!scan.problems.empty())
        return std::unexpected(files[i].first + ": " + scan.problems.front() + " cannot be allowed by a hash");
      for (const auto& s : scan.inline_scripts) hashes.push_back(script_hash(s));
      manifest["pages"][files[i].first] = hashes;
      if (!hashes.empty()) page_hash_sets.emplace_back(hashes.begin(), hashes.end());
    }
    csps.push_back(csp_with_hashes(base_csp, hashes));
    auto br = brotli_compress(*bytes);
    if (br.empty() && !bytes->empty()) return std::unexpected("brotli failed for " + files[i].first);
    emit_bytes(cpp, "kData" + std::to_string(i), br);
    compressed_sizes.push_back(br.size());
    manifest["assets"].push_back(
        {{"path", files[i].first}, {"size", bytes->size()}, {"compressed", br.size()}, {"mime", mime_for(files[i].first)}});
  }
  // Hashes shared by every page that has inline scripts (informational).
  std::set<std::string> common;
  if (!page_hash_sets.empty()) {
    common = page_hash_sets.front();
    for (const auto& s : page_hash_sets) {
      std::set<std::string> keep;
      std::set_intersection(common.begin(), common.end(), s.begin(), s.end(), std::inserter(keep, keep.begin()));
      common = std::move(keep);
    }
  }
  manifest["common_hashes"] = common;

  auto tray = read_all(o.tray_icon);
  if (!tray) return std::unexpected(tray.error());
  auto win = read_all(o.window_icon);
  if (!win) return std::unexpected(win.error());
  cpp << "}  // namespace\n\n";
  emit_bytes(cpp, "kTrayIconPng", *tray);
  emit_bytes(cpp, "kWindowIconPng", *win);
  cpp << "\nconst EmbeddedAsset kAssets[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto bytes = fs::file_size(files[i].second);
    cpp << "  {" << cpp_string(files[i].first) << ", " << cpp_string(mime_for(files[i].first)) << ", kData" << i
        << ", " << compressed_sizes[i] << ", " << bytes << ", " << cpp_string(csps[i])
        << "},\n";
  }
  if (files.empty()) cpp << "  {\"\", \"\", nullptr, 0, 0, \"\"},\n";
  cpp << "};\nconst std::size_t kAssetCount = " << files.size() << ";\n"
      << "const std::size_t kTrayIconPngSize = " << tray->size() << ";\n"
      << "const std::size_t kWindowIconPngSize = " << win->size() << ";\n"
      << "const char kContextJson[] = " << cpp_string(config.dump()) << ";\n"
      << "}  // namespace qv::context::generated\n";
  std::string text = cpp.str();

  // Write only on change, so an unchanged UI does not rebuild the core.
  auto write_if_changed = [](const fs::path& p, const std::string& content) -> std::expected<void, std::string> {
    if (auto old = read_all(p); old && *old == content) return {};
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) return std::unexpected("cannot write " + p.string());
    return {};
  };
  if (auto r = write_if_changed(o.output_cpp, text); !r) return r;
  if (!o.manifest.empty())
    if (auto r = write_if_changed(o.manifest, manifest.dump(2) + "\n"); !r) return r;
  return {};
}

}  // namespace qv::embed
