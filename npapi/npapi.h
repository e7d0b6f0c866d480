// Core NPAPI types, written from the published Windows layouts (MSVC, 32-bit
// and 64-bit). Shared by the module and the host side; nothing here is
// module-specific.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The layout figure of the build's architecture: pointers and the fields that
// follow them are 4 bytes on 32-bit Windows and 8 on 64-bit Windows.
constexpr size_t NpLayout(size_t x86, size_t x64) { return sizeof(void*) == 8 ? x64 : x86; }

// Every callback in the NPAPI tables uses the C calling convention on 32-bit
// Windows; only the three module exports are stdcall. 64-bit Windows has one
// calling convention, and the compiler ignores both keywords there.
#define NP_CALLBACK __cdecl
#define NP_EXPORT_CALL __stdcall

typedef int16_t NPError;
typedef unsigned char NPBool;

enum : NPError {
  NPERR_NO_ERROR = 0,
  NPERR_GENERIC_ERROR = 1,
  NPERR_INVALID_INSTANCE_ERROR = 2,
  NPERR_INVALID_FUNCTABLE_ERROR = 3,
  NPERR_MODULE_LOAD_FAILED_ERROR = 4,
  NPERR_OUT_OF_MEMORY_ERROR = 5,
  NPERR_INVALID_PLUGIN_ERROR = 6,
  NPERR_INVALID_PLUGIN_DIR_ERROR = 7,
  NPERR_INCOMPATIBLE_VERSION_ERROR = 8,
  NPERR_INVALID_PARAM = 9,
  NPERR_INVALID_URL = 10,
  NPERR_FILE_NOT_FOUND = 11,
  NPERR_NO_DATA = 12,
  NPERR_STREAM_NOT_SEEKABLE = 13,
};

typedef int16_t NPReason;
typedef char* NPMIMEType;

struct NPP_t {
  void* pdata;  // the plug-in's
  void* ndata;  // the host's
};
typedef NPP_t* NPP;

struct NPRect {
  uint16_t top;
  uint16_t left;
  uint16_t bottom;
  uint16_t right;
};

struct NPWindow {
  void* window;  // HWND on Windows
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
  NPRect clipRect;
  int32_t type;
};

struct NPStream {
  void* pdata;
  void* ndata;
  const char* url;
  uint32_t end;
  uint32_t lastmodified;
  void* notifyData;
  const char* headers;
};

struct NPSavedData {
  int32_t len;
  void* buf;
};

struct NPPrint;

typedef int32_t NPPVariable;
enum : NPPVariable {
  NPPVpluginNameString = 1,
  NPPVpluginDescriptionString = 2,
  NPPVpluginWindowBool = 3,
  NPPVpluginTransparentBool = 4,
  NPPVpluginScriptableNPObject = 15,
};

typedef int32_t NPNVariable;
enum : NPNVariable {
  NPNVWindowNPObject = 15,
  NPNVPluginElementNPObject = 16,
};

static_assert(sizeof(NPError) == 2, "NPError is 16-bit");
static_assert(sizeof(NPBool) == 1, "NPBool is 8-bit");
static_assert(sizeof(NPP_t) == NpLayout(8, 16), "NPP_t layout");
static_assert(sizeof(NPRect) == 8, "NPRect layout");
static_assert(sizeof(NPWindow) == NpLayout(32, 40) &&
                  __builtin_offsetof(NPWindow, x) == NpLayout(4, 8) &&
                  __builtin_offsetof(NPWindow, clipRect) == NpLayout(20, 24) &&
                  __builtin_offsetof(NPWindow, type) == NpLayout(28, 32),
              "NPWindow layout");
static_assert(sizeof(NPStream) == NpLayout(28, 48) &&
                  __builtin_offsetof(NPStream, end) == NpLayout(12, 24) &&
                  __builtin_offsetof(NPStream, notifyData) == NpLayout(20, 32),
              "NPStream layout");
static_assert(sizeof(NPSavedData) == NpLayout(8, 16) &&
                  __builtin_offsetof(NPSavedData, buf) == NpLayout(4, 8),
              "NPSavedData layout");
