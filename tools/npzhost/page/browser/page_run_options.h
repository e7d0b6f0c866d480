// What one page run is told: the page, the browser it runs in, and the
// bounds it runs under, as `npzhost page` takes them.
#pragma once

#include <string>
#include <vector>

#include "tools/npzhost/page/loader/page_resources.h"

namespace npzhost::page {

struct PageRunOptions {
  std::string pageFile;
  std::string url;  // empty: the page's own file: URL
  bool json = false;
  bool trace = false;
  double timeoutSeconds = 5;
  // Virtual page time after load, then the page unloads; negative: until no
  // timer or task is left.
  double runForSeconds = -1;
  unsigned memoryLimitMb = 1024;  // the script heap's cap
  std::string pluginPath;  // empty: found by its MIME type, as the operation mode does
  std::string pluginsDir;
  bool failOnRefusal = false;  // exit 6 when a plug-in call was refused, even if caught
  std::string userAgent;       // empty: the default Gecko-era Windows browser's
  bool confirmAnswer = false;  // what confirm() answers
  bool promptAnswered = false;  // prompt() answers promptAnswer, else null
  std::string promptAnswer;
  std::vector<ResourceMapping> mappings;  // --map URL-PREFIX=FOLDER
  std::string encoding;                   // --encoding: the fallback encoding's name
  int viewportWidth = 1024, viewportHeight = 768;
  // The plug-in in the runner's own process, not in one of its own as the
  // browsers run it: for debugging a plug-in under the runner.
  bool inProcess = false;
  // Each page loads the plug-in anew, in a process of its own, and ends it
  // after: by default a run's pages share one, as a browser's tabs do.
  bool freshPluginProcess = false;
  // The browser's architecture, "x86" or "x64": the DLLs and registry view
  // its search takes, its user agent. Empty: the architecture of the DLL the
  // search of this program's own architecture chooses.
  std::string arch;
  double pluginHangUiSeconds = 11;  // a call unanswered this long is reported
  double pluginTimeoutSeconds = 45;  // and this long after the report ends the process
  // Click-to-play: "allow", "ask" or "block"; empty: from profileDir's
  // preferences, else allow.
  std::string pluginState;
  std::string profileDir;  // a browser profile whose prefs.js and user.js give the state
  // Page time at which a person clicks every waiting element's placeholder;
  // negative: nobody does.
  double activateAfterSeconds = -1;
};

// The range --timeout accepts, in seconds.
constexpr double kMinTimeoutSeconds = 0.01;
constexpr double kMaxTimeoutSeconds = 86400;
// The range --plugin-hang-ui and --plugin-timeout accept, in seconds.
constexpr double kMinPluginWaitSeconds = 0.01;
constexpr double kMaxPluginWaitSeconds = 86400;
// The range --memory-limit accepts, in MB: the 32-bit runner's address space
// ends below the top.
constexpr unsigned kMinMemoryLimitMb = 16;
constexpr unsigned kMaxMemoryLimitMb = 16384;

// The range --run-for accepts, in seconds of page time.
constexpr double kMaxRunForSeconds = 31536000;

}  // namespace npzhost::page
