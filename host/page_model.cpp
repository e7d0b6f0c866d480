/*
 * Answers the lookup from window to location to hostname. GetWindow hands out the window; a
 * property read on it or on the location goes through PageObjectClass to the current browser's
 * page, and so to GetProperty. Objects are retained and strings allocated for the caller, who
 * gives them back through the browser.
 */
#include "host/page_model.h"

#include <cstring>

#include "host/fake_browser.h"

namespace npzhost {

namespace {

bool NP_CALLBACK PageGetProperty(NPObject* object, NPIdentifier name, NPVariant* result) {
  return FakeBrowser::Current()->Page().GetProperty(object, name, result);
}

// The initializer is positional: the ninth member is getProperty, the only callback these objects
// have.
NPClass PageObjectClass = {1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, PageGetProperty, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PageModel::PageModel(FakeBrowser& browser) : browser_(browser) {
  window_ = browser_.CreateObject(nullptr, &PageObjectClass);
  location_ = browser_.CreateObject(nullptr, &PageObjectClass);
}

// Needs the browser's object table still alive; page_ is declared last in FakeBrowser, so it is
// destroyed before that table.
PageModel::~PageModel() {
  browser_.ReleaseObject(location_);
  browser_.ReleaseObject(window_);
}

// On an error *window is left untouched. nullWindow wins over a window set with UseWindow.
NPError PageModel::GetWindow(NPObject** window) {
  if (switches_.windowError != NPERR_NO_ERROR) return switches_.windowError;
  *window = switches_.nullWindow ? nullptr
                                 : browser_.RetainObject(scriptWindow_ ? scriptWindow_ : window_);
  return NPERR_NO_ERROR;
}

// Whenever this answers false, *result has not been written. A window set with UseWindow is not
// matched here.
bool PageModel::GetProperty(NPObject* object, NPIdentifier name, NPVariant* result) {
  const std::string property = browser_.IdentifierName(name);
  if (object == window_ && property == "location") {
    if (switches_.locationReadFails) return false;
    switch (switches_.location) {
      case LocationAnswer::Object:
        result->type = NPVariantType_Object;
        // The caller's release of the variant drops one reference; without this retain it would
        // take the page's own.
        result->value.objectValue = browser_.RetainObject(location_);
        return true;
      case LocationAnswer::NullObjectPointer:
        // The type says object while the pointer is null, so checking the type alone is not
        // enough.
        result->type = NPVariantType_Object;
        result->value.objectValue = nullptr;
        return true;
      case LocationAnswer::Null:
        result->type = NPVariantType_Null;
        result->value.objectValue = nullptr;
        return true;
      case LocationAnswer::Int32:
        result->type = NPVariantType_Int32;
        result->value.intValue = 7;
        return true;
      case LocationAnswer::String: {
        // Four bytes hold "loc" and its terminator; the length reported is 3.
        auto* text = static_cast<char*>(browser_.Allocate(4));
        std::memcpy(text, "loc", 4);
        result->type = NPVariantType_String;
        result->value.stringValue = {text, 3};
        return true;
      }
    }
  }
  if (object == location_ && property == "hostname") {
    if (switches_.hostnameReadFails) return false;
    switch (switches_.hostname) {
      case HostnameAnswer::String: {
        // Host strings need not be terminated; this one is not.
        auto* text = static_cast<char*>(browser_.Allocate(hostname_.size()));
        // The default "example.test" fills a block of exactly 12 bytes, so reading on for a
        // terminator runs into the heap's guard bytes.
        std::memcpy(text, hostname_.data(), hostname_.size());
        result->type = NPVariantType_String;
        result->value.stringValue = {text, static_cast<uint32_t>(hostname_.size())};
        return true;
      }
      case HostnameAnswer::Void:
        result->type = NPVariantType_Void;
        result->value.objectValue = nullptr;
        return true;
      case HostnameAnswer::Int32:
        result->type = NPVariantType_Int32;
        result->value.intValue = 80;
        return true;
    }
  }
  return false;
}

}  // namespace npzhost
