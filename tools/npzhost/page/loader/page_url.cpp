#include "tools/npzhost/page/loader/page_url.h"

#include <windows.h>
#include <urlmon.h>

#include <cctype>
#include <cstddef>
#include <cstdio>

#include "module/common/com_ptr.h"
#include "tools/npzhost/common/text_encoding.h"

namespace npzhost::page {

namespace {

using UriRef = npz::ComPtr<IUri>;

IUri** Receive(UriRef& uri) { return reinterpret_cast<IUri**>(uri.ReceiveVoid()); }

// The scheme a reference starts with, lower case, or "" for none.
std::string SchemeOf(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return "";
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

bool IsSpecialScheme(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "file" || scheme == "ws" ||
         scheme == "wss";
}

// The URL standard's steps before its parser starts, which the platform's
// parser does not take as the standard does: C0 controls and blanks
// trimmed at both ends, tabs and line breaks dropped, other C0 controls
// escaped (so that NUL ends nothing early), and for a special scheme every
// "\" before the query a "/" (so "\\host\x" names a host, "..\" a step up).
std::string Prepared(const std::string& text, const std::string& baseScheme) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20) --last;
  std::string prepared;
  for (size_t i = first; i < last; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c < 0x20 || c == 0x7F) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      prepared += escaped;
    } else {
      prepared += static_cast<char>(c);
    }
  }
  const std::string own = SchemeOf(prepared);
  if (IsSpecialScheme(own.empty() ? baseScheme : own)) {
    const size_t end = prepared.find_first_of("?#");
    for (size_t i = 0; i < prepared.size() && i < end; ++i) {
      if (prepared[i] == '\\') prepared[i] = '/';
    }
  }
  return prepared;
}

std::string Part(IUri* uri, HRESULT (STDMETHODCALLTYPE IUri::*get)(BSTR*)) {
  BSTR text = nullptr;
  std::string part;
  if (SUCCEEDED((uri->*get)(&text)) && text) part = cli::Utf8(std::wstring(text, SysStringLen(text)));
  SysFreeString(text);
  return part;
}

bool Read(IUri* uri, ParsedUrl* url, std::string* why) {
  url->scheme = Part(uri, &IUri::GetSchemeName);
  if (url->scheme.empty()) {
    *why = "no scheme";
    return false;
  }
  url->href = Part(uri, &IUri::GetAbsoluteUri);
  url->host = Part(uri, &IUri::GetHost);
  url->port = 0;
  uri->GetPort(&url->port);
  std::string path = Part(uri, &IUri::GetPath);
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  url->segments.clear();
  size_t start = 0;
  for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    url->segments.push_back(path.substr(start, slash - start));
  }
  url->segments.push_back(path.substr(start));
  return true;
}

bool Create(const std::string& text, UriRef& uri, std::string* why) {
  if (FAILED(CreateUri(cli::Wide(text).c_str(), Uri_CREATE_CANONICALIZE, 0, Receive(uri))) || !uri) {
    uri.Discard();
    *why = "no absolute URL: '" + text + "'";
    return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ReferenceKind KindOf(const std::string& reference) {
  // The pages run here are of special schemes only (http, https, file, ftp).
  const std::string prepared = Prepared(reference, "https");
  if (!SchemeOf(prepared).empty()) return ReferenceKind::WithScheme;
  if (prepared.rfind("//", 0) == 0) return ReferenceKind::WithHost;
  if (prepared.rfind("/", 0) == 0) return ReferenceKind::FromRoot;
  return ReferenceKind::FromFolder;
}

bool ParseUrl(const std::string& text, ParsedUrl* url, std::string* why) {
  UriRef uri;
  return Create(Prepared(text, ""), uri, why) && Read(uri.Get(), url, why);
}

bool ResolveReference(const std::string& base, const std::string& reference, ParsedUrl* url, std::string* why) {
  UriRef baseUri;
  if (!Create(base, baseUri, why)) return false;
  const std::string prepared = Prepared(reference, Part(baseUri.Get(), &IUri::GetSchemeName));
  UriRef resolved;
  if (FAILED(CoInternetCombineUrlEx(baseUri.Get(), cli::Wide(prepared).c_str(), 0, Receive(resolved), 0)) ||
      !resolved) {
    resolved.Discard();
    *why = "no URL the parser reads: '" + reference + "'";
    return false;
  }
  return Read(resolved.Get(), url, why);
}

bool LiesUnder(const ParsedUrl& url, const ParsedUrl& under, std::vector<std::string>* rest) {
  if (url.scheme != under.scheme || url.host != under.host || url.port != under.port) return false;
  size_t count = under.segments.size();
  if (count && under.segments.back().empty()) --count;
  if (url.segments.size() < count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (url.segments[i] != under.segments[i]) return false;
  }
  rest->assign(url.segments.begin() + static_cast<std::ptrdiff_t>(count), url.segments.end());
  return true;
}

std::string DecodedSegment(const std::string& segment) {
  std::string decoded;
  for (size_t i = 0; i < segment.size(); ++i) {
    const int high = segment[i] == '%' && i + 2 < segment.size() ? HexValue(segment[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(segment[i + 2]) : -1;
    const char byte = static_cast<char>(high * 16 + low);
    if (low >= 0 && byte != '\0' && byte != '/' && byte != '\\') {
      decoded += byte;
      i += 2;
    } else {
      decoded += segment[i];
    }
  }
  return decoded;
}

}  // namespace npzhost::page
