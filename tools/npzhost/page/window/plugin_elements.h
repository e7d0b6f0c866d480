// A window's plug-in elements and their instances: one instance for each
// element the page runtime judges to get one (NPP_New with its attributes
// and an <object>'s params, NPP_SetWindow at its size inside the window's
// own top-level window, its script object handed to the bridge), ended as
// browsers end it when the element goes or the window unloads, and let go
// of when the plug-in's process ends under it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host_window.h"
#include "host/plugin_host.h"
#include "host/plugin_library.h"
#include "tools/npzhost/page/bridge/plugin_bridge.h"
#include "tools/npzhost/page/browser/browser_plugins.h"
#include "tools/npzhost/page/browser/page_report.h"

namespace npzhost::page {

class PluginElements : public InstanceHolder {
 public:
  // `stopped`: whether the page has been stopped, when no instance is made.
  PluginElements(BrowserPlugins& plugins, PageReport& report, PluginBridge& bridge,
                 std::function<bool()> stopped);
  ~PluginElements() override;
  PluginElements(const PluginElements&) = delete;
  PluginElements& operator=(const PluginElements&) = delete;

  // The element described by the runtime's JSON gets its instance; the
  // bridge's handle of its script object, or -1.
  int Instantiate(const std::string& elementJson);
  // The element of the bridge's `handle` left the document.
  void Remove(int handle);
  // The window unloads: every instance still live is destroyed.
  void DestroyAll();
  size_t LiveCount() const;

  void InstancesGone(const std::vector<NPP>& instances) override;
  void CollectGone() override;

 private:
  struct Element {
    HostInstance instance;
    bool live = false;
    bool gone = false;  // its plug-in's process ended under it; its objects still to be freed
    std::string label;
    int handle = -1;
  };
  // The instance ends as browsers end it: NPP_Destroy, then every object
  // made for it invalidated and freed, whatever its reference count.
  void Destroy(Element& element, bool atUnload);

  BrowserPlugins& plugins_;
  PluginHost& host_;
  PageReport& report_;
  PluginBridge& bridge_;
  std::function<bool()> stopped_;
  // The window the instances' windows are children of; made at the first instance.
  std::unique_ptr<HostWindow> topLevelWindow_;
  bool topLevelWindowTried_ = false;
  std::vector<std::unique_ptr<Element>> elements_;
};

}  // namespace npzhost::page
