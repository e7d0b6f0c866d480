#include "tools/npzhost/page/page_cli.h"

#include <windows.h>

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "tools/npzhost/discovery/plugin_discovery.h"
#include "tools/npzhost/page/page_runner.h"

namespace npzhost::page {

void AddPageCommand(CLI::App& app, CommandWork* chosen) {
  auto options = std::make_shared<PageRunOptions>();
  CLI::App* page = app.add_subcommand(
      "page", "run an HTML page with the plug-in embedded and its scripts in a JavaScript engine");
  // A page path may start with '/', which is no option here.
  page->allow_windows_style_options(false);
  page->add_option("FILE", options->pageFile, "the page (UTF-8 HTML)")->required();
  page->add_option("--url", options->url,
                   "the page's address, for window.location (default: its file: URL)");
  page->add_flag("--json", options->json, "one JSON object per event");
  page->add_flag("--trace", options->trace,
                 "show each plug-in call with its host calls and allow-list walk");
  page->add_option("--timeout", options->timeoutSeconds,
                   "stop a page still running this many seconds after it is read")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // Decimal only: strtod alone would also take "0x10" and " 5".
            const bool decimal = text.find_first_not_of("0123456789.eE+-") == std::string::npos;
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            if (!decimal || end == text.c_str() || *end || !std::isfinite(seconds) ||
                seconds < kMinTimeoutSeconds || seconds > kMaxTimeoutSeconds) {
              return "expected seconds from 0.01 to 86400, got '" + text + "'";
            }
            return std::string();
          },
          "SECONDS"))
      ->capture_default_str();
  page->add_option("--memory-limit", options->memoryLimitMb,
                   "cap the page's script heap at this many MB; past it the page gets an "
                   "out-of-memory error and the run exits 10")
      ->check(CLI::Range(kMinMemoryLimitMb, kMaxMemoryLimitMb))
      ->type_name("MB")
      ->capture_default_str();
  page->add_option("--plugin", options->pluginPath,
                   "load this plug-in file instead of searching for the type");
  page->add_option("--plugins-dir", options->pluginsDir, cli::kPluginsDirHelp)->type_name("DIR");
  page->add_flag("--fail-on-refusal", options->failOnRefusal,
                 "exit 6 when the plug-in refused any call, even one the page caught");
  page->add_option("--user-agent", options->userAgent,
                   "navigator.userAgent (default: a Firefox 52 on Windows 7)");
  page->add_option("--confirm", options->confirmAnswer,
                   "what confirm() answers (default: false)");
  page->add_option("--prompt", options->promptAnswer, "what prompt() answers (default: null)")
      ->each([options](const std::string&) { options->promptAnswered = true; });
  page->footer(
      "Exit status: 0 the page ran without an uncaught error, 1 the page file could not be\n"
      "read, 2 bad command line, 4 not a loadable plug-in file (a page without a plug-in\n"
      "found runs without one),\n"
      "5 the plug-in refused to start or an instance, 6 with --fail-on-refusal a call was\n"
      "refused, 7 an uncaught error, a syntax error or a missing script file, 8 stopped by\n"
      "--timeout, 9 the plug-in left something behind at unload, 10 the page's script heap\n"
      "reached --memory-limit.");
  page->callback([options, chosen] {
    *chosen = [options](std::ostream& out, std::ostream& err) {
      // As a browser's user-interface thread, whose apartment the plug-in joins.
      CoInitialize(nullptr);
      const int status = RunPage(*options, out, err);
      CoUninitialize();
      return status;
    };
  });
}

}  // namespace npzhost::page
