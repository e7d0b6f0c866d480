// window.location of the page, its parts as the platform's URL parser
// (CreateUri/IUri) derives them, with international host names in punycode
// (IdnToAscii), as browsers expose them to script.
#pragma once

#include <string>

namespace npzhost::page {

struct PageLocation {
  std::string href, protocol, host, hostname, port, pathname, search, hash, origin;
};

// False with a one-line reason when `url` is not an absolute URL.
bool ParseLocation(const std::string& url, PageLocation* location, std::string* error);

// The file: URL of a local file, as a browser shows it for an opened page.
std::string FileUrl(const std::wstring& fullPath);

}  // namespace npzhost::page
