#include "rest/charset.hpp"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <utility>

namespace qv::rest {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Label → iconv name. The Encoding Standard's single-byte and legacy
// multi-byte encodings that glibc's iconv offers.
constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"}, {"unicode11utf8", "UTF-8"}, {"unicode20utf8", "UTF-8"}, {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"}, {"x-unicode20utf8", "UTF-8"},
    {"csunicode", "UTF-16LE"}, {"iso-10646-ucs-2", "UTF-16LE"}, {"ucs-2", "UTF-16LE"}, {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"}, {"utf-16", "UTF-16LE"}, {"utf-16le", "UTF-16LE"},
    {"unicodefffe", "UTF-16BE"}, {"utf-16be", "UTF-16BE"},
    {"chinese", "GB18030"}, {"csgb2312", "GB18030"}, {"csiso58gb231280", "GB18030"}, {"gb2312", "GB18030"},
    {"gb_2312", "GB18030"}, {"gb_2312-80", "GB18030"}, {"gbk", "GB18030"}, {"iso-ir-58", "GB18030"},
    {"x-gbk", "GB18030"}, {"gb18030", "GB18030"},
    {"big5", "BIG5-HKSCS"}, {"big5-hkscs", "BIG5-HKSCS"}, {"cn-big5", "BIG5-HKSCS"}, {"csbig5", "BIG5-HKSCS"},
    {"x-x-big5", "BIG5-HKSCS"},
    {"cseucpkdfmtjapanese", "EUC-JP"}, {"euc-jp", "EUC-JP"}, {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"}, {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "CP932"}, {"ms932", "CP932"}, {"ms_kanji", "CP932"}, {"shift-jis", "CP932"},
    {"shift_jis", "CP932"}, {"sjis", "CP932"}, {"windows-31j", "CP932"}, {"x-sjis", "CP932"},
    {"cseuckr", "CP949"}, {"csksc56011987", "CP949"}, {"euc-kr", "CP949"}, {"iso-ir-149", "CP949"},
    {"korean", "CP949"}, {"ks_c_5601-1987", "CP949"}, {"ks_c_5601-1989", "CP949"}, {"ksc5601", "CP949"},
    {"ksc_5601", "CP949"}, {"windows-949", "CP949"},
    {"866", "CP866"}, {"cp866", "CP866"}, {"csibm866", "CP866"}, {"ibm866", "CP866"},
    {"csisolatin2", "ISO-8859-2"}, {"iso-8859-2", "ISO-8859-2"}, {"iso8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"}, {"iso_8859-2", "ISO-8859-2"}, {"l2", "ISO-8859-2"}, {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"}, {"iso-8859-3", "ISO-8859-3"}, {"iso8859-3", "ISO-8859-3"},
    {"iso_8859-3", "ISO-8859-3"}, {"l3", "ISO-8859-3"}, {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"}, {"iso-8859-4", "ISO-8859-4"}, {"iso8859-4", "ISO-8859-4"},
    {"iso_8859-4", "ISO-8859-4"}, {"l4", "ISO-8859-4"}, {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"}, {"cyrillic", "ISO-8859-5"}, {"iso-8859-5", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"}, {"iso_8859-5", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"}, {"iso-8859-6", "ISO-8859-6"}, {"iso8859-6", "ISO-8859-6"}, {"iso_8859-6", "ISO-8859-6"},
    {"greek", "ISO-8859-7"}, {"greek8", "ISO-8859-7"}, {"iso-8859-7", "ISO-8859-7"}, {"iso8859-7", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"},
    {"hebrew", "ISO-8859-8"}, {"iso-8859-8", "ISO-8859-8"}, {"iso8859-8", "ISO-8859-8"}, {"iso_8859-8", "ISO-8859-8"},
    {"iso-8859-10", "ISO-8859-10"}, {"latin6", "ISO-8859-10"}, {"l6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"}, {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"}, {"iso8859-15", "ISO-8859-15"}, {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"koi8-r", "KOI8-R"}, {"koi8", "KOI8-R"}, {"koi", "KOI8-R"}, {"cskoi8r", "KOI8-R"}, {"koi8_r", "KOI8-R"},
    {"koi8-u", "KOI8-U"}, {"koi8-ru", "KOI8-U"},
    {"macintosh", "MACINTOSH"}, {"mac", "MACINTOSH"}, {"csmacintosh", "MACINTOSH"},
    {"windows-874", "CP874"}, {"dos-874", "CP874"}, {"tis-620", "CP874"}, {"iso-8859-11", "CP874"},
    {"windows-1250", "CP1250"}, {"cp1250", "CP1250"}, {"x-cp1250", "CP1250"},
    {"windows-1251", "CP1251"}, {"cp1251", "CP1251"}, {"x-cp1251", "CP1251"},
    // Latin-1 and ASCII labels mean windows-1252 on the web.
    {"windows-1252", "CP1252"}, {"cp1252", "CP1252"}, {"x-cp1252", "CP1252"}, {"ansi_x3.4-1968", "CP1252"},
    {"ascii", "CP1252"}, {"us-ascii", "CP1252"}, {"iso-8859-1", "CP1252"}, {"iso8859-1", "CP1252"},
    {"iso88591", "CP1252"}, {"iso_8859-1", "CP1252"}, {"l1", "CP1252"}, {"latin1", "CP1252"},
    {"cp819", "CP1252"}, {"ibm819", "CP1252"}, {"csisolatin1", "CP1252"},
    {"windows-1253", "CP1253"}, {"cp1253", "CP1253"},
    {"windows-1254", "CP1254"}, {"cp1254", "CP1254"}, {"iso-8859-9", "CP1254"}, {"latin5", "CP1254"},
    {"l5", "CP1254"},
    {"windows-1255", "CP1255"}, {"cp1255", "CP1255"},
    {"windows-1256", "CP1256"}, {"cp1256", "CP1256"},
    {"windows-1257", "CP1257"}, {"cp1257", "CP1257"},
    {"windows-1258", "CP1258"}, {"cp1258", "CP1258"},
};

// Well-formed UTF-8 passes; every ill-formed sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) len = 1;
    else if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; if (b == 0xE0) lo = 0xA0; if (b == 0xED) hi = 0x9F; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; if (b == 0xF0) lo = 0x90; if (b == 0xF4) hi = 0x8F; }
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j < len && i + j < in.size(); ++j) {
      const auto c = static_cast<unsigned char>(in[i + j]);
      if (c < (j == 1 ? lo : 0x80) || c > (j == 1 ? hi : 0xBF)) break;
    }
    if (j == len) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += kReplacement;  // the maximal ill-formed prefix becomes one replacement
      i += j;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_lead_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_trail_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The Encoding Standard's UTF-16 decoder: an error costs one U+FFFD and
// decoding goes on with the next whole unit, so the text after it keeps its
// alignment. A unit that breaks a pair is read again on its own.
std::string utf16_lossy(std::string_view in, bool big_endian) {
  std::string out;
  out.reserve(in.size());
  char32_t lead = 0;  // a lead surrogate waiting for its trail, or 0
  std::size_t i = 0;
  for (; i + 1 < in.size(); i += 2) {
    const auto hi = static_cast<unsigned char>(in[big_endian ? i : i + 1]);
    const auto lo = static_cast<unsigned char>(in[big_endian ? i + 1 : i]);
    const char32_t unit = (static_cast<char32_t>(hi) << 8) | lo;
    if (lead != 0) {
      const char32_t pending = std::exchange(lead, 0);
      if (is_trail_surrogate(unit)) {
        append_utf8(out, 0x10000 + ((pending - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      out += kReplacement;
    }
    if (is_lead_surrogate(unit)) lead = unit;
    else if (is_trail_surrogate(unit)) out += kReplacement;
    else append_utf8(out, unit);
  }
  // A lone lead surrogate or an odd byte at the end: one error.
  if (lead != 0 || i < in.size()) out += kReplacement;
  return out;
}

std::string iconv_lossy(std::string_view in, const char* from) {
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8_lossy(in);
  std::string out;
  char buf[4096];
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  while (left > 0) {
    char* dst = buf;
    std::size_t room = sizeof(buf);
    const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut off at the end: one replacement,
    // then go on after the offending byte.
    out += kReplacement;
    ++src;
    --left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any shift state (ISO-2022-JP).
  char* dst = buf;
  std::size_t room = sizeof(buf);
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buf, static_cast<std::size_t>(dst - buf));
  iconv_close(cd);
  return out;
}

}  // namespace

std::optional<std::string> charset_parameter(std::string_view content_type) {
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = content_type.substr(pos + 1);
    const std::size_t next = rest.find(';');
    std::string_view param = trim(rest.substr(0, next));
    const std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && lower(trim(param.substr(0, eq))) == "charset") {
      std::string_view value = trim(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
    pos = next == std::string_view::npos ? next : pos + 1 + next;
  }
  return std::nullopt;
}

std::optional<std::string_view> encoding_for_label(std::string_view label) {
  const std::string key = lower(trim(label));
  for (const auto& [l, name] : kLabels)
    if (l == key) return name;
  return std::nullopt;
}

std::string decode_body(std::string_view bytes, std::optional<std::string_view> content_type) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return utf8_lossy(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return utf16_lossy(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return utf16_lossy(bytes.substr(2), true);
  std::optional<std::string_view> encoding;
  if (content_type) {
    if (auto label = charset_parameter(*content_type)) encoding = encoding_for_label(*label);
  }
  if (!encoding || *encoding == "UTF-8") return utf8_lossy(bytes);
  if (*encoding == "UTF-16LE") return utf16_lossy(bytes, false);
  if (*encoding == "UTF-16BE") return utf16_lossy(bytes, true);
  return iconv_lossy(bytes, std::string(*encoding).c_str());
}

}  // namespace qv::rest
