// Who the browser says it is: the Gecko-era Windows browser of the
// architecture it runs as.
#pragma once

#include <string>

#include "tools/npzhost/discovery/pe_header_check.h"

namespace npzhost::page {

// The user agent navigator.userAgent gives by default, the 32-bit browser's or the 64-bit one's.
std::string DefaultUserAgent(bool sixtyFourBit);
// navigator.oscpu: the 64-bit browser says so.
std::string BrowserCpu(bool sixtyFourBit);
// --arch's word; kUnknown for any other.
cli::PeArch ArchNamed(const std::string& name);

}  // namespace npzhost::page
