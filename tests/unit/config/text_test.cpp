#include "config/text.hpp"
#include "core/text/utf8.hpp"

#include <gtest/gtest.h>

namespace qv::config {
namespace {

TEST(Text, Utf8Validation) {
  struct Case {
    std::string s;
    bool valid;
  };
  const Case cases[] = {
      {"", true},          {"plain", true},         {"\xc3\xa4", true},          {"\xf0\x9f\x98\x80", true},
      {"\xc3", false},     {"\xc3\x28", false},     {"\xc0\xaf", false},         // overlong
      {"\xed\xa0\x80", false},                                                  // surrogate
      {"\xf4\x90\x80\x80", false},                                              // past U+10FFFF
      {"\xff", false},     {"ok\xe2\x82", false},
  };
  for (const auto& c : cases) EXPECT_EQ(text::is_valid_utf8(c.s), c.valid) << c.s;
}

TEST(Text, TrimTakesUnicodeSpaces) {
  EXPECT_EQ(trim(" \t\r\n x y \v\f"), "x y");
  EXPECT_EQ(trim("\xc2\xa0\xe3\x80\x80x\xe2\x80\x83"), "x");  // NBSP, ideographic space, em space
  EXPECT_EQ(trim("\xe2\x80\x8bx"), "\xe2\x80\x8bx");          // zero-width space is not white space
  EXPECT_EQ(trim_end("  x  "), "  x");
  EXPECT_EQ(trim("\xa0"), "\xa0");                               // a stray byte is kept
  EXPECT_EQ(ascii_lower("ÄB-c"), "Äb-c");
}

}  // namespace
}  // namespace qv::config
