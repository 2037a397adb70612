#include <gtest/gtest.h>

#include "rest/charset.hpp"
#include "rest/http_status.hpp"
#include "rest/text_process_client.hpp"

namespace qv::rest {
namespace {

TEST(HttpStatusText, KnownAndUnknownCodes) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(TextProcessPieces, BaseTrimAndBody) {
  EXPECT_EQ(trim_base_url("http://h:1///"), "http://h:1");
  EXPECT_EQ(trim_base_url("///"), "");
  TextProcessRequest r{"b", "hi", "polish", std::nullopt, "ctx", std::nullopt, std::nullopt};
  EXPECT_EQ(text_process_body(r).dump(),
            R"({"text":"hi","action":"polish","appName":null,"inputContext":"ctx","targetLanguage":null})");
}

TEST(TextProcessPieces, ExcerptCutsAtCharacterBoundary) {
  const std::string ascii(1000, 'x');
  EXPECT_EQ(body_excerpt(ascii).size(), 200u);
  std::string mixed(199, 'a');
  mixed += "你好";  // 3-byte characters straddle byte 200
  EXPECT_EQ(body_excerpt(mixed), std::string(199, 'a'));
  EXPECT_EQ(body_excerpt("short"), "short");
}

TEST(TextProcessPieces, WebPageDetection) {
  EXPECT_TRUE(looks_like_web_page("text/html; charset=utf-8", "{}"));
  EXPECT_TRUE(looks_like_web_page("", "  \n<!doctype html><p>"));
  EXPECT_TRUE(looks_like_web_page("application/octet-stream", "<html>"));
  EXPECT_FALSE(looks_like_web_page("", "<!DOCTYPE html>")) << "exact case only";
  EXPECT_FALSE(looks_like_web_page("application/json", R"({"error":"<html>"})"));
}

TEST(Charset, LabelsAndParameters) {
  EXPECT_EQ(charset_parameter("application/json; charset=GBK"), "GBK");
  EXPECT_EQ(charset_parameter("text/plain;foo=bar; Charset=\"utf-8\""), "utf-8");
  EXPECT_FALSE(charset_parameter("application/json").has_value());
  EXPECT_EQ(encoding_for_label(" GB2312 "), "GB18030");
  EXPECT_EQ(encoding_for_label("latin1"), "CP1252");
  EXPECT_EQ(encoding_for_label("Shift_JIS"), "CP932");
  EXPECT_FALSE(encoding_for_label("klingon").has_value());
}

TEST(Charset, DecodingTable) {
  struct Case {
    std::string bytes;
    std::optional<std::string_view> content_type;
    std::string want;
  } cases[] = {
      {"\xC4\xE3\xBA\xC3", "text/plain; charset=gbk", "你好"},
      // Unknown label: UTF-8, each maximal ill-formed part one replacement (C4 | E3 BA | C3).
      {"\xC4\xE3\xBA\xC3", "text/plain; charset=klingon", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"caf\xE9", "text/plain; charset=iso-8859-1", "café"},
      {"\x80", "text/plain; charset=latin1", "€"},  // Latin-1 means windows-1252
      {"\xFF\xFEh\0i\0", "text/plain; charset=gbk", "hi"},
      {std::string("\xFE\xFF\0h\0i", 6), std::nullopt, "hi"},
      {"\xEF\xBB\xBFok", "text/plain; charset=gbk", "ok"},
      {"ok\xFFgo", std::nullopt, "ok\xEF\xBF\xBDgo"},
      {"\xC4\xE3\xFF", "text/plain; charset=gbk", "你\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::string bytes = c.bytes;
    if (bytes.starts_with("\xFF\xFE")) bytes = std::string("\xFF\xFEh\0i\0", 6);
    EXPECT_EQ(decode_body(bytes, c.content_type), c.want) << c.content_type.value_or("-");
  }
}

// After an invalid unit the decoder goes on with the next whole unit, as the
// Encoding Standard's UTF-16 decoder does: one U+FFFD, the rest intact.
TEST(Charset, Utf16KeepsItsAlignmentAfterAnError) {
  using namespace std::string_literals;
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"\xFF\xFE\x00\xD8\x4F\x00\x4B\x00"s, r + "OK"},          // lead surrogate, then a letter
      {"\xFE\xFF\xD8\x00\x00\x4F\x00\x4B"s, r + "OK"},          // the same big-endian
      {"\xFF\xFE\x00\xDC\x4F\x00\x4B\x00"s, r + "OK"},          // a trail surrogate alone
      {"\xFF\xFE\x00\xD8\x00\xD8\x00\xDC\x4B\x00"s, r + "\xF0\x90\x80\x80K"},  // lead, then a pair
      {"\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},        // a valid pair: U+1F600
      {"\xFF\xFE\x4F\x00\x4B"s, "O" + r},                        // an odd byte at the end
      {"\xFF\xFE\x4F\x00\x00\xD8"s, "O" + r},                    // a lead surrogate at the end
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(decode_body(bytes, std::nullopt), want) << testing::PrintToString(bytes);
  EXPECT_EQ(decode_body("\x00\xD8\x4F\x00"s, "text/plain; charset=utf-16le"), r + "O");
}

}  // namespace
}  // namespace qv::rest
