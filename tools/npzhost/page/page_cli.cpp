#include "tools/npzhost/page/page_cli.h"

#include <windows.h>

#include <CLI/CLI.hpp>

#include <memory>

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
                   "stop a page still running after this many seconds")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  page->add_option("--plugin", options->pluginPath,
                   "load this plug-in file instead of searching for the type");
  page->add_option("--plugins-dir", options->pluginsDir, "search np*.dll in DIR only");
  page->footer(
      "Exit status: 0 the page ran without an uncaught error, 1 the page file could not be\n"
      "read, 2 bad command line, 3 no plug-in for the type, 4 not a loadable plug-in file,\n"
      "5 the plug-in refused to start or an instance, 7 an uncaught error, a syntax error or\n"
      "a missing script file, 8 stopped by --timeout, 9 the plug-in left something behind\n"
      "at unload.");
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
