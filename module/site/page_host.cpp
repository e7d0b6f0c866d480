#include "module/site/page_host.h"

#include "module/entry/host_holders.h"
#include "module/script/value_conversion.h"

namespace npz {

bool GetPageHost(const NPP& npp, ByteString* host) {
  host->Clear();
  NPObject* windowObject = nullptr;
  if (NPN_GetValue(npp, NPNVWindowNPObject, &windowObject) != NPERR_NO_ERROR) return true;
  // A host may answer success and still hand over nothing: nothing to read or give back.
  if (!windowObject) return true;
  HostObjectRef window(windowObject);
  // After each call: an instance ended inside it gets no further request;
  // the holders still give back what came.
  if (!npp) return true;

  NPIdentifier locationName = NPN_GetStringIdentifier("location");
  if (!npp) return true;
  HostPropertyValue location;
  if (!location.Read(npp, window.Get(), locationName)) return true;
  if (!npp) return true;
  if (location.Get().type != NPVariantType_Object) return true;
  NPObject* locationObject = location.Get().value.objectValue;
  if (!locationObject) return true;

  NPIdentifier hostnameName = NPN_GetStringIdentifier("hostname");
  if (!npp) return true;
  HostPropertyValue hostname;
  if (!hostname.Read(npp, locationObject, hostnameName)) return true;
  if (!npp) return true;
  if (hostname.Get().type != NPVariantType_String) return true;
  return VariantToBytes(hostname.Get(), host);
}

}  // namespace npz
