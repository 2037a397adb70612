#include "embed_lib.hpp"

#include <brotli/decode.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_paths.hpp"
#include "support/temp_dir.hpp"

namespace qv::embed {
namespace {

TEST(ScanHtml, InlineScriptsAndProblems) {
  auto s = scan_html(
      "<!-- <script>commented()</script> --><SCRIPT type=\"module\">a()</SCRIPT>"
      "<script src='/x.js'></script><script>\nb(\"</p>\")\n</script><style>p{}</style>");
  EXPECT_EQ(s.inline_scripts, (std::vector<std::string>{"a()", "\nb(\"</p>\")\n"}));
  EXPECT_TRUE(s.problems.empty());
  EXPECT_FALSE(scan_html("<button onclick=\"x()\">").problems.empty());
  EXPECT_FALSE(scan_html("<a href=' JavaScript:x()'>").problems.empty() &&
               scan_html("<a href='javascript:x()'>").problems.empty());
  EXPECT_TRUE(scan_html("<a href='/online'>x</a>").problems.empty());
}

TEST(ScriptHash, MatchesKnownDigest) {
  // printf 'alert(1)' | openssl dgst -sha256 -binary | base64
  EXPECT_EQ(script_hash("alert(1)"), "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
  EXPECT_EQ(script_hash("alert(1)").size(), 53u);
}

TEST(CspWithHashes, DropsUnsafeInlineFromScriptsOnly) {
  const std::string base = "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'";
  EXPECT_EQ(csp_with_hashes(base, {"'sha256-A'", "'sha256-B'"}),
            "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(csp_with_hashes(base, {}), "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'");
}

TEST(Generate, FixtureBuildsAndBadInputsFail) {
  test::TempDir dir;
  Options o;
  o.out_dir = std::filesystem::path(QV_TEST_FIXTURES) / "web-out-mini";
  o.config = std::filesystem::path(QV_SOURCE_DIR) / "config/app_context.json";
  o.tray_icon = std::filesystem::path(QV_SOURCE_DIR) / "packaging/linux/icons/tray.png";
  o.window_icon = std::filesystem::path(QV_SOURCE_DIR) / "packaging/linux/icons/icon-32.png";
  o.output_cpp = dir / "ctx.cpp";
  o.manifest = dir / "manifest.json";
  ASSERT_TRUE(generate(o));
  auto m = nlohmann::json::parse(test::read_file(o.manifest));
  EXPECT_EQ(m["pages"]["/index.html"].size(), 2u);
  EXPECT_EQ(m["pages"]["/overlay/index.html"].size(), 2u);
  EXPECT_EQ(m["pages"]["/404.html"].size(), 0u);
  // The one script both pages share.
  EXPECT_EQ(m["common_hashes"], nlohmann::json::array({script_hash("window.__qvShared = 1;")}));
  auto cpp = test::read_file(o.output_cpp);
  EXPECT_NE(cpp.find("(/overlay/index.html)"), std::string::npos);

  // A page with an inline handler cannot be allowed by hashes: the build fails.
  test::TempDir bad;
  test::write_file(bad / "index.html", "<body onload=\"x()\"></body>");
  test::write_file(bad / "overlay/index.html", "<body></body>");
  o.out_dir = bad.path();
  auto r = generate(o);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("inline event handler"), std::string::npos);

  // A missing page.
  test::TempDir half;
  test::write_file(half / "index.html", "<body></body>");
  o.out_dir = half.path();
  EXPECT_EQ(generate(o).error(), "web UI page missing: /overlay/index.html");
}

TEST(Brotli, RoundTrip) {
  std::string text(10000, 'a');
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  auto br = brotli_compress(text);
  std::string back(text.size(), '\0');
  std::size_t n = back.size();
  ASSERT_EQ(BrotliDecoderDecompress(br.size(), reinterpret_cast<const uint8_t*>(br.data()), &n,
                                    reinterpret_cast<uint8_t*>(back.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  EXPECT_EQ(back, text);
}

}  // namespace
}  // namespace qv::embed
