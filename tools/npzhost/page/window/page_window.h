// A top-level window of the browser and the document it shows: its
// location, its script realm (an engine of its own, on the browser's
// clock), the page runtime that builds its document as the parser goes, its
// scripts and its tasks, its plug-in elements, and its unload.
#pragma once

#include <memory>
#include <string>

#include "tools/npzhost/page/bridge/engine_object.h"
#include "tools/npzhost/page/bridge/plugin_bridge.h"
#include "tools/npzhost/page/browser/browser.h"
#include "tools/npzhost/page/engine/script_engine.h"
#include "tools/npzhost/page/loader/page_encoding.h"
#include "tools/npzhost/page/loader/page_location.h"
#include "tools/npzhost/page/window/plugin_elements.h"
#include "tools/npzhost/page/window/script_errors.h"
#include "tools/npzhost/page/window/window_scripts.h"

namespace npzhost::page {

class PageWindow {
 public:
  explicit PageWindow(Browser& browser);
  ~PageWindow();
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  // The page file read through the browser's loader and decoded, shown at
  // `url` (empty: its own file: URL). Otherwise the verdict says why not
  // and the exit status of that is returned.
  int Open(const std::string& pageFile, const std::string& url);
  // Its life from the runtime's start to the end of its unload: the parse
  // with every script run as the parser reaches it, the event loop's tasks
  // until none is left or the page is stopped, the unload listeners, and
  // the page's going (the engine first, then every instance).
  void Run();

  const PageLocation& Location() const { return location_; }

 private:
  void CreateEngine();
  bool StartRuntime();
  void Parse();
  void RunEventLoop();
  void RunUnloadEvents();
  void Unload();
  bool Stopped() const;

  Browser& browser_;
  const PageRunOptions& options_;
  PageReport& report_;
  std::wstring pagePath_;
  std::string pageName_;
  std::string html_;
  PageEncoding encoding_;
  PageLocation location_;

  std::unique_ptr<ScriptEngine> engine_;
  // What runs now, for the place of a timeout the engine cannot tell.
  ScriptError running_;
  std::unique_ptr<ScriptErrors> errors_;
  std::unique_ptr<WindowScripts> scripts_;
  std::unique_ptr<EngineObjects> engineObjects_;
  std::unique_ptr<PluginBridge> bridge_;
  std::unique_ptr<PluginElements> elements_;
  ScriptValue runtime_;
  NPObject* window_ = nullptr;
  NPObject* locationObject_ = nullptr;
};

}  // namespace npzhost::page
