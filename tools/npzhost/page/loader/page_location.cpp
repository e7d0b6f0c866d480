#include "tools/npzhost/page/loader/page_location.h"

#include <windows.h>
#include <urlmon.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "tools/npzhost/common/text_encoding.h"

namespace npzhost::page {

namespace {

std::wstring UriPart(IUri* uri, HRESULT (STDMETHODCALLTYPE IUri::*get)(BSTR*)) {
  BSTR text = nullptr;
  std::wstring result;
  if (SUCCEEDED((uri->*get)(&text)) && text) result.assign(text, SysStringLen(text));
  SysFreeString(text);
  return result;
}

// Punycode for each international label; an ASCII name comes back as it was.
std::wstring AsciiHostName(const std::wstring& host) {
  if (host.empty()) return host;
  const int size = static_cast<int>(host.size());
  const int length = IdnToAscii(0, host.data(), size, nullptr, 0);
  if (length <= 0) return host;
  std::wstring ascii(length, L'\0');
  IdnToAscii(0, host.data(), size, &ascii[0], length);
  return ascii;
}

bool IsDefaultPort(const std::wstring& scheme, DWORD port) {
  return (scheme == L"http" && port == 80) || (scheme == L"https" && port == 443) ||
         (scheme == L"ftp" && port == 21);
}

// The schemes a browser loads a page from; javascript:, data:, about:,
// mailto: and the like give no page of a site.
bool IsPageScheme(const std::wstring& scheme) {
  return scheme == L"http" || scheme == L"https" || scheme == L"file" || scheme == L"ftp";
}

}  // namespace

bool ParseLocation(const std::string& url, PageLocation* location, std::string* error) {
  for (const char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ' ') {
      *error = "not a URL (a blank or control character in it): '" + url + "'";
      return false;
    }
  }
  IUri* uri = nullptr;
  const HRESULT created = CreateUri(cli::Wide(url).c_str(), Uri_CREATE_CANONICALIZE, 0, &uri);
  if (FAILED(created) || !uri) {
    *error = "not an absolute URL: '" + url + "'";
    return false;
  }
  const std::wstring scheme = UriPart(uri, &IUri::GetSchemeName);
  const std::wstring parsedHost = UriPart(uri, &IUri::GetHost);
  DWORD parsedHostType = Uri_HOST_UNKNOWN;
  uri->GetHostType(&parsedHostType);
  std::string refusal;
  if (!IsPageScheme(scheme)) {
    refusal = "a page cannot be loaded from a " + cli::Utf8(scheme) +
              ": URL (http, https, file or ftp): '" + url + "'";
  } else if (scheme != L"file" && parsedHost.empty()) {
    refusal = "no host name in '" + url + "'";
  } else if (parsedHostType != Uri_HOST_IPV6 &&
             parsedHost.find_first_of(L"[]%<>\\^`{|} \"") != std::wstring::npos) {
    refusal = "a malformed host name in '" + url + "'";
  }
  if (!refusal.empty()) {
    uri->Release();
    *error = refusal;
    return false;
  }
  std::wstring hostname = AsciiHostName(parsedHost);
  // The whole address carries the host name as script sees it, in punycode.
  std::wstring href = UriPart(uri, &IUri::GetAbsoluteUri);
  const size_t hostAt = href.find(parsedHost, href.find(L"//"));
  if (!parsedHost.empty() && hostAt != std::wstring::npos) {
    href.replace(hostAt, parsedHost.size(), hostname);
  }
  DWORD hostType = Uri_HOST_UNKNOWN;
  uri->GetHostType(&hostType);
  if (hostType == Uri_HOST_IPV6) hostname = L"[" + hostname + L"]";
  DWORD port = 0;
  BOOL hasPort = FALSE;
  uri->HasProperty(Uri_PROPERTY_PORT, &hasPort);
  std::wstring portText;
  if (hasPort && SUCCEEDED(uri->GetPort(&port)) && !IsDefaultPort(scheme, port)) {
    portText = std::to_wstring(port);
  }
  location->href = cli::Utf8(href);
  location->protocol = cli::Utf8(scheme) + ":";
  location->hostname = cli::Utf8(hostname);
  location->port = cli::Utf8(portText);
  location->host = location->hostname + (portText.empty() ? "" : ":" + location->port);
  location->pathname = cli::Utf8(UriPart(uri, &IUri::GetPath));
  location->search = cli::Utf8(UriPart(uri, &IUri::GetQuery));
  location->hash = cli::Utf8(UriPart(uri, &IUri::GetFragment));
  location->origin = scheme == L"file" ? "null" : location->protocol + "//" + location->host;
  uri->Release();
  return true;
}

std::string FileUrl(const std::wstring& fullPath) {
  // As the browsers make a file's URL: its UTF-8 bytes, those a URL's path
  // cannot hold as they are (a blank, "#", "?", "%", non-ASCII) %XX-escaped.
  const char kept[] = "-._~!$&'()*+,;=:@/";
  std::string url = "file:///";
  for (const char c : cli::Utf8(fullPath)) {
    const unsigned char byte = static_cast<unsigned char>(c == '\\' ? '/' : c);
    if (std::isalnum(byte) || (byte && std::strchr(kept, byte))) {
      url += static_cast<char>(byte);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      url += escaped;
    }
  }
  return url;
}

}  // namespace npzhost::page
