// npruntime: script objects, identifiers and variants (Windows layouts, 32-bit
// and 64-bit).
#pragma once

#include "npapi/npapi.h"

// Opaque: compare or pass it on, but never dereference it.
typedef void* NPIdentifier;

// Declared ahead because an object points to its class while the class's callbacks take objects.
struct NPClass;

// The common head of every script object. An implementation with data of its own puts this first
// in a larger structure, so that the same pointer serves as both. The class must outlive its
// objects, since each keeps only a pointer to it.
struct NPObject {
  NPClass* _class;
  uint32_t referenceCount;
};

// The length rules, not a NUL: the text may contain NULs or lack a final one. BstrToVariant
// allocates 4 bytes for "abc" and stores 3 as the length.
struct NPString {
  const char* UTF8Characters;
  uint32_t UTF8Length;
};

// The fixed 32-bit underlying type keeps the tag at 4 bytes, as the variant's layout requires.
enum NPVariantType : int32_t {
  NPVariantType_Void = 0,
  NPVariantType_Null = 1,
  NPVariantType_Bool = 2,
  NPVariantType_Int32 = 3,
  NPVariantType_Double = 4,
  NPVariantType_String = 5,
  NPVariantType_Object = 6,
};

// Read only the union member that `type` names. A string or object variant may own memory or a
// reference, so copying the structure does not duplicate what it holds.
struct NPVariant {
  NPVariantType type;
  union {
    bool boolValue;
    int32_t intValue;
    double doubleValue;
    NPString stringValue;
    NPObject* objectValue;
  } value;
};

// Supplies the memory only; the host then fills in the class pointer and reference count.
typedef NPObject*(NP_CALLBACK* NPAllocateFunctionPtr)(NPP npp, NPClass* aClass);
typedef void(NP_CALLBACK* NPDeallocateFunctionPtr)(NPObject* npobj);
// Called when the instance goes away while references to the object remain; the object must
// survive until deallocate.
typedef void(NP_CALLBACK* NPInvalidateFunctionPtr)(NPObject* npobj);
typedef bool(NP_CALLBACK* NPHasMethodFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool(NP_CALLBACK* NPInvokeFunctionPtr)(NPObject* npobj, NPIdentifier name,
                                               const NPVariant* args, uint32_t argCount,
                                               NPVariant* result);
typedef bool(NP_CALLBACK* NPInvokeDefaultFunctionPtr)(NPObject* npobj, const NPVariant* args,
                                                      uint32_t argCount, NPVariant* result);
typedef bool(NP_CALLBACK* NPHasPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool(NP_CALLBACK* NPGetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name,
                                                    NPVariant* result);
typedef bool(NP_CALLBACK* NPSetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name,
                                                    const NPVariant* value);
typedef bool(NP_CALLBACK* NPRemovePropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
// The array stored in `value` comes from the host's allocator, because the host frees it.
typedef bool(NP_CALLBACK* NPEnumerationFunctionPtr)(NPObject* npobj, NPIdentifier** value,
                                                    uint32_t* count);
typedef bool(NP_CALLBACK* NPConstructFunctionPtr)(NPObject* npobj, const NPVariant* args,
                                                  uint32_t argCount, NPVariant* result);

enum : uint32_t {
  NP_CLASS_STRUCT_VERSION = 3,
  NP_CLASS_STRUCT_VERSION_ENUM = 2,
  NP_CLASS_STRUCT_VERSION_CTOR = 3,
};

// structVersion tells the host how far it may read: with 1 it stops after removeProperty, so the
// last two slots count only when the version covers them.
struct NPClass {
  uint32_t structVersion;
  NPAllocateFunctionPtr allocate;
  NPDeallocateFunctionPtr deallocate;
  NPInvalidateFunctionPtr invalidate;
  NPHasMethodFunctionPtr hasMethod;
  NPInvokeFunctionPtr invoke;
  NPInvokeDefaultFunctionPtr invokeDefault;
  NPHasPropertyFunctionPtr hasProperty;
  NPGetPropertyFunctionPtr getProperty;
  NPSetPropertyFunctionPtr setProperty;
  NPRemovePropertyFunctionPtr removeProperty;
  NPEnumerationFunctionPtr enumerate;  // structVersion 2 and later
  NPConstructFunctionPtr construct;    // structVersion 3 and later
};

// On 64-bit Windows the 32-bit counts are followed by padding up to the next
// pointer, and an identifier is pointer-sized.
static_assert(sizeof(NPIdentifier) == NpLayout(4, 8), "pointer-sized identifiers");
static_assert(sizeof(NPObject) == NpLayout(8, 16) &&
                  __builtin_offsetof(NPObject, referenceCount) == NpLayout(4, 8),
              "NPObject layout");
static_assert(sizeof(NPString) == NpLayout(8, 16) &&
                  __builtin_offsetof(NPString, UTF8Length) == NpLayout(4, 8),
              "NPString layout");
// The double forces 8-byte alignment, leaving 4 bytes of padding after the tag. The union takes 8
// bytes, or 16 on 64-bit, where NPString is its largest member.
static_assert(sizeof(NPVariant) == NpLayout(16, 24) && __builtin_offsetof(NPVariant, value) == 8,
              "NPVariant: 16 bytes (24 on 64-bit), value at offset 8");
// construct is slot 11, counted from zero: 4 + 11 * 4 = 48, or 8 + 11 * 8 = 96.
static_assert(__builtin_offsetof(NPClass, allocate) == NpLayout(4, 8) &&
                  __builtin_offsetof(NPClass, removeProperty) == NpLayout(40, 80) &&
                  __builtin_offsetof(NPClass, construct) == NpLayout(48, 96) &&
                  sizeof(NPClass) == NpLayout(52, 104),
              "NPClass layout");
