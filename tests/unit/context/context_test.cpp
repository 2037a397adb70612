#include "context/app_context.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <regex>

namespace qv::context {
namespace {

// What any embedded web UI (the real build or the fixture) must satisfy.

std::string sha256_b64(const std::string& s) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  unsigned char out[64];
  int n = EVP_EncodeBlock(out, d, sizeof d);
  return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::regex re(R"(<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)</script>)", std::regex::icase);
  for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

std::string script_src(const std::string& csp) {
  auto b = csp.find("script-src ");
  auto e = csp.find(';', b);
  return csp.substr(b, e - b);
}

TEST(Context, ConfigurationAndMainWindow) {
  auto c = build_generated_context();
  EXPECT_EQ(c.product_name, "Quillvox");
  EXPECT_EQ(c.version, "1.0.0-beta.17");
  EXPECT_EQ(c.identifier, "com.murmelin.app");
  EXPECT_EQ(c.deep_link_scheme, "quillvox");
  EXPECT_EQ(c.main_window.label, "main");
  EXPECT_EQ(c.main_window.width, 920);
  EXPECT_EQ(c.main_window.height, 680);
  EXPECT_EQ(c.main_window.min_width, 760);
  EXPECT_EQ(c.main_window.min_height, 600);
  EXPECT_FALSE(c.main_window.visible);
  EXPECT_TRUE(c.main_window.centered);
  EXPECT_EQ(c.plugins["deep-link"]["desktop"]["schemes"], platform::Json::array({"quillvox"}));
  EXPECT_EQ(c.grant_windows, (std::vector<std::string>{"main", "overlay"}));
  // Pages never show, hide, move, resize or focus windows, nor end the process, by themselves.
  for (const char* refused : {"window_show", "window_hide", "window_set_size", "window_set_position",
                              "window_set_focus", "exit", "restart"})
    EXPECT_EQ(std::count(c.grant_operations.begin(), c.grant_operations.end(), refused), 0) << refused;
  // Only the overlay's page sizes, moves and hides its own window (the copy cards).
  using Ops = std::vector<std::string>;
  EXPECT_EQ(c.grant_own_window,
            (std::map<std::string, Ops, std::less<>>{{"overlay", Ops{"window_hide", "window_set_size", "window_set_position"}}}));
  EXPECT_GT(c.tray_icon_png.size(), 8u);
  EXPECT_GT(c.window_icon_png.size(), 8u);
}

TEST(Context, RoutesResolveToPages) {
  EXPECT_EQ(resolve_asset_path("/"), "/index.html");
  EXPECT_EQ(resolve_asset_path(""), "/index.html");
  EXPECT_EQ(resolve_asset_path("/overlay"), "/overlay/index.html");
  EXPECT_EQ(resolve_asset_path("/overlay/"), "/overlay/index.html");
  EXPECT_EQ(resolve_asset_path("/overlay?x=1#y"), "/overlay/index.html");
  EXPECT_EQ(resolve_asset_path("/a/b.js?v=2"), "/a/b.js");
}

TEST(Context, PagesCarryExactlyTheirOwnInlineScriptHashes) {
  for (const char* route : {"/", "/overlay"}) {
    SCOPED_TRACE(route);
    auto page = load_asset(route);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->mime, "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<html"), std::string::npos);
    auto src = script_src(page->csp);
    // No inline script runs unless its hash is listed.
    EXPECT_EQ(src.find("'unsafe-inline'"), std::string::npos) << src;
    auto scripts = inline_scripts(page->body);
    std::size_t listed = 0;
    for (std::size_t p = 0; (p = src.find("'sha256-", p)) != std::string::npos; ++p) ++listed;
    EXPECT_EQ(listed, scripts.size());
    for (const auto& s : scripts) EXPECT_NE(src.find("'sha256-" + sha256_b64(s) + "'"), std::string::npos);
    // The rest of the policy is unchanged: styles may still be inline.
    EXPECT_NE(page->csp.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
    EXPECT_NE(page->csp.find("object-src 'none'"), std::string::npos);
  }
}

TEST(Context, EveryAssetDecompressesAndUnknownPathsAreMissing) {
  auto paths = asset_paths();
  ASSERT_FALSE(paths.empty());
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  for (const auto& p : paths) EXPECT_TRUE(load_asset(p)) << p;
  EXPECT_FALSE(load_asset("/missing.html"));
  EXPECT_FALSE(load_asset("/../index.html"));
  EXPECT_FALSE(load_asset("/INDEX.HTML"));
}

}  // namespace
}  // namespace qv::context
