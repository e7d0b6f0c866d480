#include "tools/npzhost/page/loader/page_encoding.h"

#include <windows.h>

#include <cctype>
#include <cstring>

#include "tools/npzhost/common/text_encoding.h"

namespace npzhost::page {

namespace {

// The Encoding standard's encodings with their labels, and the code page
// that decodes each here (0 where the platform has none).
struct Encoding {
  const char* name;
  unsigned codePage;
  const char* labels;  // blank-separated
};
const Encoding kEncodings[] = {
    {"UTF-8", CP_UTF8, "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"IBM866", 866, "866 cp866 csibm866 ibm866"},
    {"ISO-8859-2", 28592, "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"ISO-8859-3", 28593, "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"ISO-8859-4", 28594, "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"ISO-8859-5", 28595, "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {"ISO-8859-6", 28596, "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
                          "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"ISO-8859-7", 28597, "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
                          "iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    {"ISO-8859-8", 28598, "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 "
                          "iso_8859-8 iso_8859-8:1988 visual"},
    {"ISO-8859-8-I", 38598, "csiso88598i iso-8859-8-i logical"},
    {"ISO-8859-10", 0, "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"ISO-8859-13", 28603, "iso-8859-13 iso8859-13 iso885913"},
    {"ISO-8859-14", 0, "iso-8859-14 iso8859-14 iso885914"},
    {"ISO-8859-15", 28605, "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"ISO-8859-16", 0, "iso-8859-16"},
    {"KOI8-R", 20866, "cskoi8r koi koi8 koi8-r koi8_r"},
    {"KOI8-U", 21866, "koi8-ru koi8-u"},
    {"macintosh", 10000, "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", 874, "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", 1250, "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", 1251, "cp1251 windows-1251 x-cp1251"},
    {"windows-1252", 1252, "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 "
                           "iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", 1253, "cp1253 windows-1253 x-cp1253"},
    {"windows-1254", 1254, "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 "
                           "l5 latin5 windows-1254 x-cp1254"},
    {"windows-1255", 1255, "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", 1256, "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", 1257, "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", 1258, "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", 10007, "x-mac-cyrillic x-mac-ukrainian"},
    {"GBK", 936, "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", 54936, "gb18030"},
    {"Big5", 950, "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"EUC-JP", 20932, "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"ISO-2022-JP", 50220, "csiso2022jp iso-2022-jp"},
    {"Shift_JIS", 932, "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"EUC-KR", 949, "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 "
                    "ksc_5601 windows-949"},
    {"UTF-16BE", 1201, "unicodefffe utf-16be"},
    {"UTF-16LE", 1200, "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
};

const Encoding* Find(const std::string& name) {
  for (const Encoding& encoding : kEncodings) {
    if (name == encoding.name) return &encoding;
  }
  return nullptr;
}

bool IsBlank(unsigned char c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

// The prescan's reading of one attribute at `*at`: false at the end of the tag.
bool NextAttribute(const std::string& bytes, size_t* at, std::string* name, std::string* value) {
  size_t i = *at;
  const size_t end = bytes.size();
  while (i < end && (IsBlank(bytes[i]) || bytes[i] == '/')) ++i;
  name->clear();
  value->clear();
  if (i >= end || bytes[i] == '>') {
    *at = i;
    return false;
  }
  while (i < end) {
    const unsigned char c = bytes[i];
    if (c == '=' && !name->empty()) break;
    if (IsBlank(c) || c == '/' || c == '>') break;
    *name += static_cast<char>(std::tolower(c));
    ++i;
  }
  while (i < end && IsBlank(bytes[i])) ++i;
  if (i >= end || bytes[i] != '=') {
    *at = i;
    return true;
  }
  ++i;
  while (i < end && IsBlank(bytes[i])) ++i;
  if (i < end && (bytes[i] == '"' || bytes[i] == '\'')) {
    const char quote = bytes[i++];
    while (i < end && bytes[i] != quote) *value += static_cast<char>(std::tolower(static_cast<unsigned char>(bytes[i++])));
    if (i < end) ++i;
  } else {
    while (i < end && !IsBlank(bytes[i]) && bytes[i] != '>') {
      *value += static_cast<char>(std::tolower(static_cast<unsigned char>(bytes[i++])));
    }
  }
  *at = i;
  return true;
}

// The encoding a Content-Type value's charset parameter names.
std::string CharsetOfContent(const std::string& content) {
  size_t at = 0;
  while ((at = content.find("charset", at)) != std::string::npos) {
    at += 7;
    size_t i = at;
    while (i < content.size() && IsBlank(content[i])) ++i;
    if (i >= content.size() || content[i] != '=') continue;
    ++i;
    while (i < content.size() && IsBlank(content[i])) ++i;
    if (i >= content.size()) return std::string();
    if (content[i] == '"' || content[i] == '\'') {
      const size_t close = content.find(content[i], i + 1);
      return close == std::string::npos ? std::string() : content.substr(i + 1, close - i - 1);
    }
    size_t stop = i;
    while (stop < content.size() && !IsBlank(content[stop]) && content[stop] != ';') ++stop;
    return content.substr(i, stop - i);
  }
  return std::string();
}

void AppendUtf8(unsigned cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf16ToUtf8(const std::string& bytes, bool bigEndian) {
  std::string out;
  const size_t units = bytes.size() / 2;
  auto unit = [&bytes, bigEndian](size_t i) {
    const unsigned a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  for (size_t i = 0; i < units; ++i) {
    const unsigned u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00), &out);
      ++i;
    } else {
      AppendUtf8(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u, &out);
    }
  }
  if (bytes.size() % 2) AppendUtf8(0xFFFD, &out);
  return out;
}

}  // namespace

std::string EncodingForLabel(const std::string& label) {
  size_t first = 0, last = label.size();
  while (first < last && IsBlank(label[first])) ++first;
  while (last > first && IsBlank(label[last - 1])) --last;
  const std::string wanted = cli::AsciiLower(label.substr(first, last - first));
  if (wanted.empty()) return std::string();
  for (const Encoding& encoding : kEncodings) {
    const char* at = encoding.labels;
    while (*at) {
      const size_t length = std::strcspn(at, " ");
      if (wanted.size() == length && wanted.compare(0, length, at, length) == 0) {
        return encoding.codePage && IsValidCodePage(encoding.codePage) ? encoding.name : std::string();
      }
      at += length;
      while (*at == ' ') ++at;
    }
  }
  return std::string();
}

std::string EncodingOfByteOrderMark(const std::string& bytes) {
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return "UTF-8";
  if (bytes.compare(0, 2, "\xFF\xFE") == 0) return "UTF-16LE";
  if (bytes.compare(0, 2, "\xFE\xFF") == 0) return "UTF-16BE";
  return std::string();
}

std::string EncodingOfMetaDeclaration(const std::string& all) {
  const std::string bytes = all.substr(0, 1024);
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes.compare(i, 4, "<!--") == 0) {
      const size_t end = bytes.find("-->", i + 2);
      if (end == std::string::npos) break;
      i = end + 3;
      continue;
    }
    const bool meta = bytes.size() - i > 5 && cli::AsciiLower(bytes.substr(i, 5)) == "<meta" &&
                      (IsBlank(bytes[i + 5]) || bytes[i + 5] == '/');
    if (meta) {
      i += 6;
      bool gotPragma = false, needPragma = false, hasNeed = false;
      std::string charset, name, value;
      bool seenHttpEquiv = false, seenContent = false, seenCharset = false;
      while (NextAttribute(bytes, &i, &name, &value)) {
        if (name == "http-equiv" && !seenHttpEquiv) {
          seenHttpEquiv = true;
          if (value == "content-type") gotPragma = true;
        } else if (name == "content" && !seenContent) {
          seenContent = true;
          const std::string found = CharsetOfContent(value);
          if (!found.empty() && charset.empty()) {
            charset = found;
            needPragma = true;
            hasNeed = true;
          }
        } else if (name == "charset" && !seenCharset) {
          seenCharset = true;
          charset = value;
          needPragma = false;
          hasNeed = true;
        }
      }
      if (hasNeed && (!needPragma || gotPragma)) {
        std::string encoding = EncodingForLabel(charset);
        if (encoding == "UTF-16LE" || encoding == "UTF-16BE") encoding = "UTF-8";
        if (!encoding.empty()) return encoding;
      }
      continue;
    }
    if (bytes[i] == '<' && i + 1 < bytes.size() &&
        (std::isalpha(static_cast<unsigned char>(bytes[i + 1])) ||
         (bytes[i + 1] == '/' && i + 2 < bytes.size() && std::isalpha(static_cast<unsigned char>(bytes[i + 2]))))) {
      i += bytes[i + 1] == '/' ? 2 : 1;
      while (i < bytes.size() && !IsBlank(bytes[i]) && bytes[i] != '>') ++i;
      std::string name, value;
      while (NextAttribute(bytes, &i, &name, &value)) {
      }
      ++i;
      continue;
    }
    if (bytes.compare(i, 2, "<!") == 0 || bytes.compare(i, 2, "</") == 0 || bytes.compare(i, 2, "<?") == 0) {
      const size_t end = bytes.find('>', i);
      if (end == std::string::npos) break;
      i = end + 1;
      continue;
    }
    ++i;
  }
  return std::string();
}

bool IsUtf8(const std::string& bytes) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                             nullptr, 0) > 0 ||
         bytes.empty();
}

PageEncoding DecidePageEncoding(const std::string& bytes, const std::string& fallback) {
  std::string name = EncodingOfByteOrderMark(bytes);
  if (!name.empty()) return {name, "byte order mark"};
  name = EncodingOfMetaDeclaration(bytes);
  if (!name.empty()) return {name, "<meta> declaration"};
  if (!fallback.empty()) return {fallback, "--encoding"};
  if (!IsUtf8(bytes)) return {"windows-1252", "not UTF-8"};
  return {"UTF-8", "UTF-8 by default"};
}

std::string DecodeToUtf8(const std::string& bytes, const std::string& encoding) {
  const std::string mark = EncodingOfByteOrderMark(bytes);
  const std::string name = mark.empty() ? encoding : mark;
  const std::string text = bytes.substr(mark.empty() ? 0 : mark == "UTF-8" ? 3 : 2);
  if (name == "UTF-16LE" || name == "UTF-16BE") return Utf16ToUtf8(text, name == "UTF-16BE");
  const Encoding* found = Find(name);
  if (!found || found->codePage == CP_UTF8 || text.empty()) return text;  // malformed UTF-8 becomes U+FFFD later
  const int units = MultiByteToWideChar(found->codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (units <= 0) return text;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(found->codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], units);
  return cli::Utf8(wide);
}

}  // namespace npzhost::page
