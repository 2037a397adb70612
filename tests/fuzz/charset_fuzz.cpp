// Answer bodies decoded by their declared character set. The first input byte
// picks the label (or a byte-order mark), the rest is the body. Properties:
// the text is always well-formed UTF-8; well-formed UTF-8 and UTF-16 come out
// exactly as a reference decoder reads them; an invalid UTF-16 unit costs one
// U+FFFD and leaves the units after it as they were.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/utf8.hpp"
#include "fuzz_property.hpp"
#include "rest/charset.hpp"

namespace {

constexpr std::string_view kLabels[] = {"utf-8", "gbk", "utf-16le", "utf-16be", "shift_jis", "iso-2022-jp",
                                        "latin1", "euc-kr", "big5", "klingon", "koi8-r", "windows-1251"};

// The reference: the Encoding Standard's UTF-16 decoder, written out the long way.
std::u32string reference_utf16(std::string_view b, bool big_endian) {
  std::u32string out;
  std::size_t i = 0;
  while (i + 1 < b.size()) {
    auto unit_at = [&](std::size_t at) -> char32_t {
      const auto x = static_cast<unsigned char>(b[at]), y = static_cast<unsigned char>(b[at + 1]);
      return big_endian ? (char32_t{x} << 8 | y) : (char32_t{y} << 8 | x);
    };
    const char32_t u = unit_at(i);
    i += 2;
    if (u < 0xD800 || u > 0xDFFF) {
      out += u;
    } else if (u >= 0xDC00) {
      out += U'\uFFFD';
    } else if (i + 1 < b.size() && unit_at(i) >= 0xDC00 && unit_at(i) <= 0xDFFF) {
      out += 0x10000 + ((u - 0xD800) << 10) + (unit_at(i) - 0xDC00);
      i += 2;
    } else if (i + 1 < b.size()) {
      out += U'\uFFFD';  // the unit after it is read again on its own
    } else {
      out += U'\uFFFD';  // a lead surrogate at the end, with or without an odd byte after it
      return out;
    }
  }
  if (i < b.size()) out += U'\uFFFD';
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t pick = data[0] % (std::size(kLabels) + 2);
  std::string bytes(body);
  std::optional<std::string> content_type;
  if (pick < std::size(kLabels)) content_type = "text/plain; charset=" + std::string(kLabels[pick]);
  else bytes.insert(0, pick == std::size(kLabels) ? "\xFF\xFE" : "\xFE\xFF");
  const std::string text = qv::rest::decode_body(bytes, content_type);
  FUZZ_CHECK(qv::text::is_valid_utf8(text));
  const bool bom_le = bytes.starts_with("\xFF\xFE"), bom_be = bytes.starts_with("\xFE\xFF");
  if (bytes.starts_with("\xEF\xBB\xBF") || bom_le || bom_be) {
    if (bom_le || bom_be) FUZZ_CHECK(text == qv::text::encode_utf8(reference_utf16(std::string_view(bytes).substr(2), bom_be)));
    return 0;
  }
  const std::string_view label = pick < std::size(kLabels) ? kLabels[pick] : "";
  if (label == "utf-16le" || label == "utf-16be")
    FUZZ_CHECK(text == qv::text::encode_utf8(reference_utf16(bytes, label == "utf-16be")));
  if ((label == "utf-8" || label == "klingon") && qv::text::is_valid_utf8(bytes)) FUZZ_CHECK(text == bytes);
  return 0;
}
