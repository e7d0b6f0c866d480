// What a window's page runtime is told as it starts: the location's parts,
// the plug-ins navigator lists, the click-to-play state, the viewport, the
// page's encoding, who the browser says it is and the dialogs' answers.
#pragma once

#include <string>

#include "tools/npzhost/page/browser/browser.h"
#include "tools/npzhost/page/loader/page_encoding.h"
#include "tools/npzhost/page/loader/page_location.h"

namespace npzhost::page {

// The name the runtime's own frames carry in stacks and errors.
extern const char kRuntimeFile[];

// As JSON for the runtime to parse. ASCII-only JSON keeps characters beyond
// U+FFFF as the engine's surrogate pairs.
std::string PageInfoJson(const Browser& browser, const std::string& fileName,
                         const PageLocation& location, const PageEncoding& encoding);

}  // namespace npzhost::page
