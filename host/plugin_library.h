// A plug-in file loaded the way a browser loads it: LoadLibrary, then the
// three exports by name.
#pragma once

#include <windows.h>

#include <string>

#include "npapi/npfunctions.h"

namespace npzhost {

class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // False with a one-line reason when the file cannot be loaded or lacks an export.
  bool Load(const std::wstring& path, std::string* error);
  void Unload();

  HMODULE Module() const { return module_; }
  NP_GetEntryPointsFunc GetEntryPoints = nullptr;
  NP_InitializeFunc Initialize = nullptr;
  NP_ShutdownFunc Shutdown = nullptr;

 private:
  HMODULE module_ = nullptr;
};

// The directory of the running executable, with a trailing backslash.
std::wstring ExecutableDirectory();

// "NPERR_OUT_OF_MEMORY_ERROR (5)" and the like.
std::string NPErrorName(NPError error);

}  // namespace npzhost
