// A page's references read as a browser reads them, by the platform's URL
// parser (CreateUri/CoInternetCombineUrlEx): dot segments removed, "%2e"
// among them, blanks escaped, the scheme and host in lower case and a
// default port dropped. Only what that parser leaves to the URL standard
// is done here: the blanks and controls trimmed and "\" read as "/" for
// the schemes the standard calls special.
#pragma once

#include <string>
#include <vector>

namespace npzhost::page {

struct ParsedUrl {
  std::string href;
  std::string scheme;  // lower case, no colon
  std::string host;    // lower case
  unsigned long port = 0;  // the scheme's own where none is written
  // The path's segments between its slashes, still %-escaped: "/a/b/" is
  // {"a", "b", ""}.
  std::vector<std::string> segments;
};

// The kinds of reference the URL standard tells apart by their first
// characters; a page's folder serves only those without a scheme or host.
enum class ReferenceKind { WithScheme, WithHost, FromRoot, FromFolder };
ReferenceKind KindOf(const std::string& reference);

// False with a one-line reason when the text is no absolute URL.
bool ParseUrl(const std::string& text, ParsedUrl* url, std::string* why);

// `reference` resolved against the absolute URL `base`; false with a
// one-line reason when the parser reads no URL in it.
bool ResolveReference(const std::string& base, const std::string& reference, ParsedUrl* url, std::string* why);

// True when `url` has the scheme, host and port of `under` and its path
// goes on from `under`'s by whole segments (a last empty segment of
// `under`, its trailing slash, does not count); `rest` gets the segments
// after.
bool LiesUnder(const ParsedUrl& url, const ParsedUrl& under, std::vector<std::string>* rest);

// A segment's %XX escapes decoded, but for those of NUL, "/" and "\",
// which stay as written so that no escape makes a separator.
std::string DecodedSegment(const std::string& segment);

}  // namespace npzhost::page
