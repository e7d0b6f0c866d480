// The page a plug-in instance is embedded in, as far as the plug-in can see
// it: a window object whose "location" is an object whose "hostname" is a
// string. Switches make each step of the lookup misbehave the way a host may.
#pragma once

#include <cstdint>
#include <string>

#include "npapi/npruntime.h"

namespace npzhost {

class FakeBrowser;

enum class LocationAnswer { Object, NullObjectPointer, Null, Int32, String };
enum class HostnameAnswer { String, Void, Int32 };

struct PageSwitches {
  NPError windowError = NPERR_NO_ERROR;  // answer of NPN_GetValue(NPNVWindowNPObject)
  bool nullWindow = false;                // success with a null object
  bool locationReadFails = false;         // NPN_GetProperty(window, location) answers false
  LocationAnswer location = LocationAnswer::Object;
  bool hostnameReadFails = false;
  HostnameAnswer hostname = HostnameAnswer::String;
};

class PageModel {
 public:
  explicit PageModel(FakeBrowser& browser);
  ~PageModel();
  PageModel(const PageModel&) = delete;
  PageModel& operator=(const PageModel&) = delete;

  // Bytes as the page reports them: case, dots and NUL bytes kept.
  void SetHostname(const std::string& hostname) { hostname_ = hostname; }
  const std::string& Hostname() const { return hostname_; }
  PageSwitches& Switches() { return switches_; }

  // A window object of the host's own (a script engine's, say) to hand out
  // instead of the model's; borrowed, and the switches still apply.
  void UseWindow(NPObject* window) { scriptWindow_ = window; }

  NPObject* Window() const { return window_; }
  NPObject* Location() const { return location_; }

  // NPN_GetValue(NPNVWindowNPObject): a retained window, as NPAPI hands it out.
  NPError GetWindow(NPObject** window);
  // NPN_GetProperty on one of the page's objects.
  bool GetProperty(NPObject* object, NPIdentifier name, NPVariant* result);
  bool Owns(NPObject* object) const { return object == window_ || object == location_; }

 private:
  FakeBrowser& browser_;
  std::string hostname_ = "example.test";
  PageSwitches switches_;
  NPObject* window_ = nullptr;
  NPObject* location_ = nullptr;
  NPObject* scriptWindow_ = nullptr;
};

}  // namespace npzhost
