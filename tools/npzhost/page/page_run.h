// One page run of `npzhost page`: a browser of its own, and the page in a
// top-level window of it, as an NPAPI browser runs a page with the plug-in
// embedded and its scripts in a JavaScript engine.
#pragma once

#include <iosfwd>

#include "tools/npzhost/page/browser/browser.h"
#include "tools/npzhost/page/browser/page_run_options.h"

namespace npzhost::page {

// Returns an exit code of common/exit_codes.h; the page's events go to `out`,
// a one-line reason why the page could not be run at all to `err`.
int RunPage(const PageRunOptions& options, std::ostream& out, std::ostream& err,
            const PageOutputs& outputs = {});

}  // namespace npzhost::page
