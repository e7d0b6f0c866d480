#include "tools/npzhost/page/page_cli.h"

#include <windows.h>

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tools/npzhost/common/folder_check.h"
#include "tools/npzhost/common/text_encoding.h"
#include "tools/npzhost/discovery/plugin_discovery.h"
#include "tools/npzhost/page/loader/page_encoding.h"
#include "tools/npzhost/page/page_run.h"
#include "tools/npzhost/page/suite/page_suite.h"
#include "tools/npzhost/page/browser/plugin_state.h"

namespace npzhost::page {

namespace {

// Seconds in decimal only, from `min` to `max`: strtod alone would also
// take "0x10" and " 5". Nameless: the option's type name says SECONDS, and
// its help the range.
CLI::Validator Seconds(double min, double max, const std::string& range) {
  return CLI::Validator(
      [min, max, range](std::string& text) -> std::string {
        const bool decimal = text.find_first_not_of("0123456789.eE+-") == std::string::npos;
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        if (!decimal || end == text.c_str() || *end || !std::isfinite(seconds) || seconds < min ||
            seconds > max) {
          return "expected seconds from " + range + ", got '" + text + "'";
        }
        return std::string();
      },
      "");
}

// "shop.example/cart" or "localhost:8080/": a host written without the
// scheme, which would be taken as a relative URL or as a scheme of its own.
bool WithoutScheme(const std::string& url) {
  const size_t colon = url.find(':');
  const size_t scheme = url.find_first_not_of(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
  if (colon == std::string::npos || scheme != colon || colon == 0) return true;
  // A port after the host: "localhost:8080".
  const size_t port = url.find_first_not_of("0123456789", colon + 1);
  return port != colon + 1 && (port == std::string::npos || url[port] == '/');
}

// An address a page can have: an empty one is a mistake, not "no --url",
// which would run the page on its file: URL after all.
std::string CheckPageUrl(const std::string& url) {
  if (url.empty()) return "an empty address; give the page's, as https://HOST/PATH";
  if (!WithoutScheme(url)) return std::string();
  const std::string host = url.substr(0, url.find_first_of("/?#"));
  const std::string rest = url.substr(host.size());
  return "no scheme in '" + url + "'; for a page of that host give https://" + host +
         (rest.empty() ? "/" : rest);
}

// The ranges as the help and the complaints give them.
const std::string kRealSecondsRange = "0.01 to 86400";
const std::string kPageSecondsRange = "0 to 31536000";

std::string WithRange(const std::string& help, const std::string& range) {
  return help + " (" + range + ")";
}

}  // namespace

void AddPageCommand(CLI::App& app, CommandWork* chosen) {
  auto suite = std::make_shared<PageSuiteOptions>();
  PageRunOptions* options = &suite->page;
  CLI::App* page = app.add_subcommand(
      "page", "run an HTML page with the plug-in embedded and its scripts in a JavaScript engine");
  // A page path may start with '/', which is no option here.
  page->allow_windows_style_options(false);
  page->add_option("FILE", suite->pages,
                   "the pages (HTML), each run as if opened in a new window; a folder's "
                   "*.html and *.htm files in the order of their names")
      ->required();
  page->add_option("--url", options->url,
                   "the page's address, for window.location (default: its file: URL)")
      ->check(CLI::Validator([](std::string& url) { return CheckPageUrl(url); }, ""));
  page->add_flag("--json", options->json, "one JSON object per event");
  page->add_flag("--trace", options->trace,
                 "show each plug-in call with its host calls and allow-list walk");
  page->add_option("--timeout", options->timeoutSeconds,
                   WithRange("stop a page still running this many real seconds after it is read",
                             kRealSecondsRange))
      ->type_name("SECONDS")
      ->check(Seconds(kMinTimeoutSeconds, kMaxTimeoutSeconds, kRealSecondsRange))
      ->capture_default_str();
  page->add_option("--run-for", options->runForSeconds,
                   WithRange("close each page this many seconds of page time after its load "
                             "event, as a browser closes a tab: its unload runs, timers due "
                             "later never do",
                             kPageSecondsRange))
      ->type_name("SECONDS")
      ->check(Seconds(0, kMaxRunForSeconds, kPageSecondsRange));
  auto reports = std::make_shared<std::vector<std::string>>();
  page->add_option("--report", *reports,
                   "also write a report: junit, tap or json, to a file or - (standard output, "
                   "which then carries that report only); repeatable")
      ->type_name("FORMAT=PATH")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            ReportRequest request;
            return ParseReportRequest(text, &request);
          },
          ""));
  page->add_option("--memory-limit", options->memoryLimitMb,
                   "cap the page's script heap at this many MB; past it the page gets an "
                   "out-of-memory error and the run exits 10 (16 to 16384)")
      ->check(CLI::Range(kMinMemoryLimitMb, kMaxMemoryLimitMb).description(""))
      ->type_name("MB")
      ->capture_default_str();
  page->add_flag("--in-process", options->inProcess,
                 "load the plug-in into the runner's own process, for debugging it (the "
                 "browsers run it in a process of its own, which survives its crash)");
  page->add_flag("--fresh-plugin-process", options->freshPluginProcess,
                 "load the plug-in anew for each page and end it after the page (by default "
                 "the pages of a run share one, as a browser keeps it while it runs, and a new "
                 "one starts only after a crash or a hang)");
  page->add_option("--arch", options->arch,
                   "x86 or x64: the browser the page runs in, a 32-bit or a 64-bit one: the "
                   "DLLs and registry view its search takes, its user agent and "
                   "navigator.oscpu; the plug-in's process is the npzhost of that architecture "
                   "(default: the architecture of the DLL this npzhost's search chooses)")
      ->check(CLI::IsMember({"x86", "x64"}));
  page->add_option("--plugin-hang-ui", options->pluginHangUiSeconds,
                   WithRange("report a plug-in call still unanswered after this many seconds",
                             kRealSecondsRange))
      ->type_name("SECONDS")
      ->check(Seconds(kMinPluginWaitSeconds, kMaxPluginWaitSeconds, kRealSecondsRange))
      ->capture_default_str();
  page->add_option("--plugin-timeout", options->pluginTimeoutSeconds,
                   WithRange("end the plug-in's process this many seconds after that report; "
                             "the page goes on as after a crash",
                             kRealSecondsRange))
      ->type_name("SECONDS")
      ->check(Seconds(kMinPluginWaitSeconds, kMaxPluginWaitSeconds, kRealSecondsRange))
      ->capture_default_str();
  page->add_option("--plugin-state", options->pluginState,
                   "allow: elements get their instance at once; ask: each waits for a click "
                   "on its placeholder (see --activate-after); block: none ever does (the "
                   "browsers' plugin.state 2, 1, 0; default: --profile's, else allow)")
      ->check(CLI::IsMember({"allow", "ask", "block"}));
  page->add_option("--profile", options->profileDir,
                   "take the plug-in's state from this browser profile's prefs.js and user.js "
                   "(plugin.state.<name>, else plugin.default.state); --plugin-state wins")
      ->type_name("DIR")
      ->check(CLI::Validator([](std::string& folder) { return CheckProfileFolder(folder); }, ""));
  page->add_option("--activate-after", options->activateAfterSeconds,
                   WithRange("with ask, click every waiting element's placeholder this many "
                             "seconds of page time after the page starts; the page's plug-in "
                             "elements then run",
                             kPageSecondsRange))
      ->type_name("SECONDS")
      ->check(Seconds(0, kMaxRunForSeconds, kPageSecondsRange));
  page->add_option("--plugin", options->pluginPath,
                   "load this plug-in file instead of searching for the type");
  page->add_option("--plugins-dir", options->pluginsDir, cli::kPluginsDirHelp)
      ->type_name("DIR")
      ->check(CLI::Validator([](std::string& folder) { return cli::NotAFolder(folder); }, ""));
  page->add_option("--map", "serve scripts and style sheets under URL-PREFIX from FOLDER (repeatable)")
      ->type_name("URL-PREFIX=FOLDER")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->each([options](const std::string& text) {
        ResourceMapping mapping;
        std::string why;
        if (!ParseResourceMapping(text, &mapping, &why)) throw CLI::ValidationError(why);
        options->mappings.push_back(mapping);
      });
  page->add_option("--encoding", options->encoding,
                   "the page's encoding when neither a byte order mark nor a <meta> names one")
      ->type_name("NAME")
      ->transform(CLI::Validator(
          [](std::string& label) -> std::string {
            const std::string name = EncodingForLabel(label);
            if (name.empty()) return "not an encoding this runner decodes: '" + label + "'";
            label = name;
            return "";
          },
          ""));
  page->add_option("--viewport", "the window's size for the runner's sizes (default 1024x768)")
      ->type_name("WxH")
      ->each([options](const std::string& text) {
        unsigned width = 0, height = 0;
        char tail = 0;
        if (std::sscanf(text.c_str(), "%ux%u%c", &width, &height, &tail) != 2 || width < 1 ||
            height < 1 || width > 100000 || height > 100000) {
          throw CLI::ValidationError("expected WIDTHxHEIGHT in pixels, got '" + text + "'");
        }
        options->viewportWidth = static_cast<int>(width);
        options->viewportHeight = static_cast<int>(height);
      });
  page->add_flag("--fail-on-refusal", options->failOnRefusal,
                 "exit 6 when the plug-in refused any call, even one the page caught");
  page->add_option("--user-agent", options->userAgent,
                   "navigator.userAgent (default: a Firefox 52 on Windows 7)");
  page->add_option("--confirm", options->confirmAnswer,
                   "what confirm() answers (default: false)");
  page->add_option("--prompt", options->promptAnswer, "what prompt() answers (default: null)")
      ->each([options](const std::string&) { options->promptAnswered = true; });
  page->footer(
      "Exit status: 0 every page passed. A page fails by what its code names: 1 the page\n"
      "file could not be read, 2 bad command line (or --url), 4 not a loadable plug-in file\n"
      "(a page without a plug-in found runs without one), 5 the plug-in refused to start or\n"
      "an instance, 6 with --fail-on-refusal a call was refused, 7 an uncaught error or\n"
      "unhandled rejection, a failed console.assert or a syntax error, 8 stopped by\n"
      "--timeout, 9 the plug-in left something behind at unload, 10 the page's script heap\n"
      "reached --memory-limit, 11 a script or style sheet the page names could not be had\n"
      "(the page went on without it), 12 the plug-in's process crashed, 13 it stopped\n"
      "answering and was ended.\n"
      "Where pages fail in more ways, the first in this order gives the status: --url\n"
      "refused (2), page unreadable (1), plug-in not loadable (4), plug-in start refused (5),\n"
      "--timeout (8), --memory-limit (10), plug-in hung (13), plug-in crashed (12), uncaught\n"
      "error or assertion (7), missing script or style sheet (11), instance refused (5),\n"
      "left behind (9), refused call (6).");
  page->callback([page, suite, reports, chosen, options] {
    // Clicks that nothing waits for would let a page pass that never ran
    // its plug-in as asked; a profile's state is known only once it is read.
    const bool stateKnown = !options->pluginState.empty() || options->profileDir.empty();
    if (page->count("--activate-after") && stateKnown && options->pluginState != "ask") {
      const std::string state =
          options->pluginState.empty() ? "allow (the default)" : options->pluginState;
      throw CLI::ValidationError(
          "--activate-after", "clicks the placeholders of --plugin-state ask, and with " + state +
                                  " no element waits for one: add --plugin-state ask, or leave "
                                  "out --activate-after");
    }
    // The 32-bit npzhost hands such a page to npzhost64.exe; nothing hands one back.
    if (options->inProcess && options->arch == "x86" && cli::HostArch() == cli::PeArch::kX64) {
      throw CLI::ValidationError("--in-process --arch x86",
                                 "npzhost64 loads only x64 DLLs into its process; run "
                                 "npzhost.exe page --in-process, or leave out --in-process");
    }
    for (const std::string& text : *reports) {
      suite->reports.emplace_back();
      ParseReportRequest(text, &suite->reports.back());
    }
    *chosen = [suite](std::ostream& out, std::ostream& err) {
      // As a browser's user-interface thread, whose apartment the plug-in joins.
      CoInitialize(nullptr);
      const int status = RunPages(*suite, out, err);
      CoUninitialize();
      return status;
    };
  });
}

}  // namespace npzhost::page
