// The two function tables exchanged between host and plug-in, and the export types.
#pragma once

#include "npapi/npapi.h"
#include "npapi/npruntime.h"

// --- plug-in side (filled by NP_GetEntryPoints) ---
typedef NPError(NP_CALLBACK* NPP_NewProcPtr)(NPMIMEType pluginType, NPP instance, uint16_t mode,
                                             int16_t argc, char* argn[], char* argv[],
                                             NPSavedData* saved);
// Through `save` the plug-in may hand over a block that the host keeps and passes back as `saved`
// to a later instance. The host frees it, so both the structure and its buffer must come from the
// host's allocator.
typedef NPError(NP_CALLBACK* NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError(NP_CALLBACK* NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
// `stype` is an out parameter: the plug-in writes there how it wants the data delivered, which
// decides whether write calls, a file name or both follow.
typedef NPError(NP_CALLBACK* NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type,
                                                   NPStream* stream, NPBool seekable,
                                                   uint16_t* stype);
typedef NPError(NP_CALLBACK* NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream,
                                                       NPReason reason);
typedef void(NP_CALLBACK* NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream,
                                                   const char* fname);
// The answer is the number of bytes the plug-in can take now; zero makes the host ask again later.
typedef int32_t(NP_CALLBACK* NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
// Returns the number of bytes taken, which may be less than `len`; a negative answer makes the
// host end the stream.
typedef int32_t(NP_CALLBACK* NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset,
                                               int32_t len, void* buffer);
typedef void(NP_CALLBACK* NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
typedef int16_t(NP_CALLBACK* NPP_HandleEventProcPtr)(NPP instance, void* event);
typedef void(NP_CALLBACK* NPP_URLNotifyProcPtr)(NPP instance, const char* url, NPReason reason,
                                                void* notifyData);
// `ret_value` is untyped and `variable` alone decides what it points to: an NPObject** for the
// scriptable object, a const char** for the name. A returned object carries a reference that the
// host releases.
typedef NPError(NP_CALLBACK* NPP_GetValueProcPtr)(NPP instance, NPPVariable variable,
                                                  void* ret_value);
typedef NPError(NP_CALLBACK* NPP_SetValueProcPtr)(NPP instance, NPNVariable variable,
                                                  void* value);

// Host and plug-in find each callback by byte offset, so the order and width of the slots are the
// contract; inserting or removing one shifts all that follow. The two 16-bit fields take 4 bytes,
// padded to 8 on 64-bit Windows, so slot n, counted from zero, lies at 4 + 4n or 8 + 8n.
struct NPPluginFuncs {
  uint16_t size;
  uint16_t version;
  NPP_NewProcPtr newp;
  NPP_DestroyProcPtr destroy;
  NPP_SetWindowProcPtr setwindow;
  NPP_NewStreamProcPtr newstream;
  NPP_DestroyStreamProcPtr destroystream;
  NPP_StreamAsFileProcPtr asfile;
  NPP_WriteReadyProcPtr writeready;
  NPP_WriteProcPtr write;
  NPP_PrintProcPtr print;
  NPP_HandleEventProcPtr event;
  NPP_URLNotifyProcPtr urlnotify;
  // A data pointer among the callbacks. It has to keep its place, or getvalue would move off byte
  // 52 (104 on 64-bit).
  void* javaClass;
  NPP_GetValueProcPtr getvalue;
  NPP_SetValueProcPtr setvalue;
  // Later revisions of the table; the module never writes them.
  void* gotfocus;
  void* lostfocus;
  void* urlredirectnotify;
  void* clearsitedata;
  void* getsitesdata;
};

// Bytes up to and including the setvalue slot: the least a host table must
// offer (60 on 32-bit Windows, 120 on 64-bit Windows).
constexpr uint16_t kPluginFuncsMinSize = NpLayout(60, 120);

// Catches a lost or doubled header field: 2 + 2 bytes, then 4 more of padding where pointers are 8
// bytes wide.
static_assert(__builtin_offsetof(NPPluginFuncs, newp) == NpLayout(4, 8), "NPPluginFuncs layout");
// Eleven callbacks come first: 4 + 11 * 4 = 48, or 8 + 11 * 8 = 96.
static_assert(__builtin_offsetof(NPPluginFuncs, javaClass) == NpLayout(48, 96),
              "NPPluginFuncs layout");
// Ties the separately written minimum size to the real layout: setvalue is the fourteenth pointer,
// so it ends at 4 + 14 * 4 = 60, or 8 + 14 * 8 = 120.
static_assert(__builtin_offsetof(NPPluginFuncs, setvalue) + sizeof(void*) == kPluginFuncsMinSize,
              "setvalue ends at byte 60 (120)");
// Five later slots follow the minimum: 60 + 5 * 4 = 80, or 120 + 5 * 8 = 160.
static_assert(sizeof(NPPluginFuncs) == NpLayout(80, 160), "NPPluginFuncs with the later slots");

// --- host side (handed to NP_Initialize) ---
typedef void* NPN_GenericProcPtr;  // entries the module copies but never calls
// The size is 32-bit on 64-bit Windows too, so a larger size_t would be cut silently. Strings
// handed to the host in a variant must come from here, as BstrToVariant does, because the host
// frees them with its own allocator.
typedef void*(NP_CALLBACK* NPN_MemAllocProcPtr)(uint32_t size);
typedef void(NP_CALLBACK* NPN_MemFreeProcPtr)(void* ptr);
// Success is NPERR_NO_ERROR, which is zero, whereas the script calls below answer true for
// success; testing this result like theirs inverts it. An object obtained this way carries a
// reference the caller must release.
typedef NPError(NP_CALLBACK* NPN_GetValueProcPtr)(NPP instance, NPNVariable variable,
                                                  void* ret_value);
// The host interns names: the same text gives the same identifier each time, so identifiers can be
// compared as plain pointers.
typedef NPIdentifier(NP_CALLBACK* NPN_GetStringIdentifierProcPtr)(const char* name);
// The caller supplies `identifiers` with room for `nameCount` entries; the host fills them in the
// order of `names`.
typedef void(NP_CALLBACK* NPN_GetStringIdentifiersProcPtr)(const char** names,
                                                           int32_t nameCount,
                                                           NPIdentifier* identifiers);
typedef NPIdentifier(NP_CALLBACK* NPN_GetIntIdentifierProcPtr)(int32_t intid);
typedef bool(NP_CALLBACK* NPN_IdentifierIsStringProcPtr)(NPIdentifier identifier);
// The returned string belongs to the caller, who gives it back through memfree.
typedef char*(NP_CALLBACK* NPN_UTF8FromIdentifierProcPtr)(NPIdentifier identifier);
typedef int32_t(NP_CALLBACK* NPN_IntFromIdentifierProcPtr)(NPIdentifier identifier);
// Runs the class's allocate callback if it has one, and returns the object with a reference count
// of one, owned by the caller.
typedef NPObject*(NP_CALLBACK* NPN_CreateObjectProcPtr)(NPP npp, NPClass* aClass);
typedef NPObject*(NP_CALLBACK* NPN_RetainObjectProcPtr)(NPObject* obj);
// Dropping the last reference runs the class's deallocate callback, so the pointer must not be
// used afterwards unless another reference is held.
typedef void(NP_CALLBACK* NPN_ReleaseObjectProcPtr)(NPObject* obj);
// `args` is an array of `argCount` variants that stays the caller's. On success the caller owns
// `result` and must release it with releasevariantvalue.
typedef bool(NP_CALLBACK* NPN_InvokeProcPtr)(NPP npp, NPObject* obj, NPIdentifier methodName,
                                             const NPVariant* args, uint32_t argCount,
                                             NPVariant* result);
typedef bool(NP_CALLBACK* NPN_InvokeDefaultProcPtr)(NPP npp, NPObject* obj,
                                                    const NPVariant* args, uint32_t argCount,
                                                    NPVariant* result);
// The script is counted by its UTF8Length and needs no terminating NUL.
typedef bool(NP_CALLBACK* NPN_EvaluateProcPtr)(NPP npp, NPObject* obj, NPString* script,
                                               NPVariant* result);
// The call can run page script, and the instance may end inside it; GetPageHost therefore tests
// its NPP again after each read.
typedef bool(NP_CALLBACK* NPN_GetPropertyProcPtr)(NPP npp, NPObject* obj,
                                                  NPIdentifier propertyName,
                                                  NPVariant* result);
typedef bool(NP_CALLBACK* NPN_SetPropertyProcPtr)(NPP npp, NPObject* obj,
                                                  NPIdentifier propertyName,
                                                  const NPVariant* value);
typedef bool(NP_CALLBACK* NPN_RemovePropertyProcPtr)(NPP npp, NPObject* obj,
                                                     NPIdentifier propertyName);
typedef bool(NP_CALLBACK* NPN_HasPropertyProcPtr)(NPP npp, NPObject* obj,
                                                  NPIdentifier propertyName);
typedef bool(NP_CALLBACK* NPN_HasMethodProcPtr)(NPP npp, NPObject* obj,
                                                NPIdentifier propertyName);
// Gives back what the variant holds, a string's memory or an object's reference, but not the
// NPVariant structure itself, which may live on the stack.
typedef void(NP_CALLBACK* NPN_ReleaseVariantValueProcPtr)(NPVariant* variant);
typedef void(NP_CALLBACK* NPN_SetExceptionProcPtr)(NPObject* obj, const char* message);

// Follows the same offset rule as the plug-in table, here with 42 pointers. Entries typed
// NPN_GenericProcPtr still occupy a full slot, so an unused one cannot be dropped.
struct NPNetscapeFuncs {
  uint16_t size;
  uint16_t version;
  NPN_GenericProcPtr geturl;
  NPN_GenericProcPtr posturl;
  NPN_GenericProcPtr requestread;
  NPN_GenericProcPtr newstream;
  NPN_GenericProcPtr write;
  NPN_GenericProcPtr destroystream;
  NPN_GenericProcPtr status;
  NPN_GenericProcPtr uagent;
  // Slot 8, counted from zero: 4 + 8 * 4 = 36, or 8 + 8 * 8 = 72, as asserted below.
  NPN_MemAllocProcPtr memalloc;
  NPN_MemFreeProcPtr memfree;
  NPN_GenericProcPtr memflush;
  NPN_GenericProcPtr reloadplugins;
  NPN_GenericProcPtr getJavaEnv;
  NPN_GenericProcPtr getJavaPeer;
  NPN_GenericProcPtr geturlnotify;
  NPN_GenericProcPtr posturlnotify;
  NPN_GetValueProcPtr getvalue;
  NPN_GenericProcPtr setvalue;
  NPN_GenericProcPtr invalidaterect;
  NPN_GenericProcPtr invalidateregion;
  NPN_GenericProcPtr forceredraw;
  NPN_GetStringIdentifierProcPtr getstringidentifier;
  NPN_GetStringIdentifiersProcPtr getstringidentifiers;
  NPN_GetIntIdentifierProcPtr getintidentifier;
  NPN_IdentifierIsStringProcPtr identifierisstring;
  NPN_UTF8FromIdentifierProcPtr utf8fromidentifier;
  NPN_IntFromIdentifierProcPtr intfromidentifier;
  NPN_CreateObjectProcPtr createobject;
  NPN_RetainObjectProcPtr retainobject;
  NPN_ReleaseObjectProcPtr releaseobject;
  NPN_InvokeProcPtr invoke;
  NPN_InvokeDefaultProcPtr invokeDefault;
  NPN_EvaluateProcPtr evaluate;
  NPN_GetPropertyProcPtr getproperty;
  NPN_SetPropertyProcPtr setproperty;
  NPN_RemovePropertyProcPtr removeproperty;
  NPN_HasPropertyProcPtr hasproperty;
  NPN_HasMethodProcPtr hasmethod;
  NPN_ReleaseVariantValueProcPtr releasevariantvalue;
  NPN_SetExceptionProcPtr setexception;
  NPN_GenericProcPtr pushpopupsenabledstate;
  NPN_GenericProcPtr poppopupsenabledstate;
};

// The table size the module requires: up to and including poppopupsenabledstate
// (172 bytes on 32-bit Windows, 344 on 64-bit Windows).
constexpr uint16_t kNetscapeFuncsMinSize = NpLayout(172, 344);

// The assertions sample slots along the table, so a misplaced entry fails at the first sample
// after it and the faulty stretch is easy to find.
static_assert(__builtin_offsetof(NPNetscapeFuncs, geturl) == NpLayout(4, 8),
              "NPNetscapeFuncs layout");
static_assert(__builtin_offsetof(NPNetscapeFuncs, memalloc) == NpLayout(36, 72),
              "NPNetscapeFuncs layout");
static_assert(__builtin_offsetof(NPNetscapeFuncs, getvalue) == NpLayout(68, 136),
              "NPNetscapeFuncs layout");
// Slot 21, the first of the script functions: 4 + 21 * 4 = 88, or 8 + 21 * 8 = 176.
static_assert(__builtin_offsetof(NPNetscapeFuncs, getstringidentifier) == NpLayout(88, 176),
              "NPNetscapeFuncs layout");
static_assert(__builtin_offsetof(NPNetscapeFuncs, createobject) == NpLayout(112, 224),
              "NPNetscapeFuncs layout");
static_assert(__builtin_offsetof(NPNetscapeFuncs, getproperty) == NpLayout(136, 272),
              "NPNetscapeFuncs layout");
// Slot 39: 4 + 39 * 4 = 160, or 8 + 39 * 8 = 320.
static_assert(__builtin_offsetof(NPNetscapeFuncs, setexception) == NpLayout(160, 320),
              "NPNetscapeFuncs layout");
static_assert(__builtin_offsetof(NPNetscapeFuncs, pushpopupsenabledstate) == NpLayout(164, 328),
              "NPNetscapeFuncs layout");
static_assert(__builtin_offsetof(NPNetscapeFuncs, poppopupsenabledstate) == NpLayout(168, 336),
              "NPNetscapeFuncs layout");
// 4 + 42 * 4 = 172 and 8 + 42 * 8 = 344. Appending a slot breaks this check on purpose: it would
// also raise the size demanded of every host.
static_assert(sizeof(NPNetscapeFuncs) == kNetscapeFuncsMinSize, "172-byte (344) host table");

// --- the three exports ---
typedef NPError(NP_EXPORT_CALL* NP_GetEntryPointsFunc)(NPPluginFuncs* pluginFuncs);
// Under stdcall the callee removes the argument from the stack on 32-bit Windows, while for the
// table callbacks the caller does; mixing the two keywords unbalances the stack.
typedef NPError(NP_EXPORT_CALL* NP_InitializeFunc)(NPNetscapeFuncs* hostFuncs);
typedef NPError(NP_EXPORT_CALL* NP_ShutdownFunc)();
