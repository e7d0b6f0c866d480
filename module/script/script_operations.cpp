// The work behind page script's calls. Methods are guarded by the allow list;
// the property and the default call are not. Out of memory anywhere answers
// false, and the holders free every string taken so far. The host may end
// the instance inside any host call and any control call: the control is
// read again after each, and once the instance has ended the operation asks
// nothing more and answers as an object without a control; a result that
// the last host call made stands.
#include <utility>

#include "module/common/byte_string.h"
#include "module/instance/plugin_instance.h"
#include "module/instance/script_identifiers.h"
#include "module/script/scriptable_plugin_object.h"
#include "module/script/value_conversion.h"
#include "module/site/allowed_site.h"
#include "module/site/page_host.h"

namespace npz {

namespace {

// The received string stays the caller's; a copy becomes the script result.
bool ReturnCopyOf(BSTR received, NPVariant* result) {
  ScopedBstr copy;
  if (!CopyBstr(received, &copy)) return false;
  return BstrToVariant(std::move(copy), result);
}

void MakeVoid(NPVariant* result) {
  result->type = NPVariantType_Void;
  result->value.objectValue = nullptr;
}

}  // namespace

bool ScriptablePluginObject::Invoke(NPIdentifier name, const NPVariant*, uint32_t,
                                    NPVariant* result) {
  PluginInstance::Operation running(npp);
  if (!LiveControl()) return false;
  ByteString host;
  if (!GetPageHost(npp, &host)) return false;
  if (!LiveControl()) return false;  // ended inside the lookup
  if (IsSiteAllowed(host) != SiteDecision::kAllowed) return false;
  // The lookup and the walk run for any name; only then is the name looked at.
  ControlMethod method = MethodFor(name);
  if (!method) return false;
  ScopedBstr received;
  (LiveControl()->*method)(received.Receive());  // whatever it left is the result
  if (!LiveControl()) return false;  // ended inside the control's method
  return ReturnCopyOf(received.Get(), result);
}

bool ScriptablePluginObject::InvokeDefault(const NPVariant*, uint32_t, NPVariant* result) {
  PluginInstance::Operation running(npp);  // the host may end it inside NPN_MemAlloc
  ScopedBstr text;
  if (!BytesToBstr("kbt_default_invoked", &text)) return false;
  return ReturnCopyOf(text.Get(), result);
}

bool ScriptablePluginObject::GetProperty(NPIdentifier name, NPVariant* result) {
  PluginInstance::Operation running(npp);
  MakeVoid(result);
  if (name != g_scriptIdentifiers.timestamp || !LiveControl()) return true;
  ScopedBstr received;
  if (FAILED(LiveControl()->get_timestamp(received.Receive()))) return true;
  if (!LiveControl()) return true;  // ended inside the control: void, as without one
  return ReturnCopyOf(received.Get(), result);
}

bool ScriptablePluginObject::SetProperty(NPIdentifier name, const NPVariant* value) {
  PluginInstance::Operation running(npp);
  if (!LiveControl() || name != g_scriptIdentifiers.timestamp) return false;
  if (value->type != NPVariantType_String) return false;
  ByteString bytes;
  if (!VariantToBytes(*value, &bytes)) return false;
  ScopedBstr sent;  // the text ends at its first NUL byte
  if (!BytesToBstr(bytes.CStr(), &sent)) return false;
  HRESULT stored = LiveControl()->put_timestamp(sent.Get());
  // Ended inside the control: false, as without one.
  return SUCCEEDED(stored) && LiveControl();
}

}  // namespace npz
