#include "tools/npzhost/page/page_run.h"

#include <ostream>

#include "tools/npzhost/common/exit_codes.h"
#include "tools/npzhost/page/window/page_window.h"

namespace npzhost::page {

int RunPage(const PageRunOptions& options, std::ostream& out, std::ostream& err,
            const PageOutputs& outputs) {
  Browser browser(options, out, err, outputs);
  if (!browser.Start()) {
    browser.Report().EndPage();
    out.flush();
    return *browser.TwinStatus();
  }
  {
    PageWindow window(browser);
    if (window.Open(options.pageFile, options.url) == cli::kExitOk) window.Run();
    browser.Finish();
  }
  // What the reports left out of the page's console, told to them.
  browser.Report().EndPage();
  out.flush();
  return browser.Verdict().Status();
}

}  // namespace npzhost::page
