/*
 * Maps a plug-in file and resolves its three entry points as one unit: either all are found and
 * stay callable until Unload, or the module is released again. The helpers below find the
 * executable's directory and put NPAPI errors into words.
 */
#include "host/plugin_library.h"

namespace npzhost {

PluginLibrary::~PluginLibrary() { Unload(); }

bool PluginLibrary::Load(const std::wstring& path, std::string* error) {
  // Drops any module held from an earlier load, whose handle would otherwise be overwritten and
  // its reference lost.
  Unload();
  module_ = LoadLibraryW(path.c_str());
  if (!module_) {
    *error = "cannot load the file (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  GetEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(
      reinterpret_cast<void*>(GetProcAddress(module_, "NP_GetEntryPoints")));
  Initialize = reinterpret_cast<NP_InitializeFunc>(
      reinterpret_cast<void*>(GetProcAddress(module_, "NP_Initialize")));
  Shutdown = reinterpret_cast<NP_ShutdownFunc>(
      reinterpret_cast<void*>(GetProcAddress(module_, "NP_Shutdown")));
  // Gathers every absent name before failing, so one message lists them all.
  std::string missing;
  if (!GetEntryPoints) missing += " NP_GetEntryPoints";
  if (!Initialize) missing += " NP_Initialize";
  if (!Shutdown) missing += " NP_Shutdown";
  if (!missing.empty()) {
    *error = "not an NPAPI plug-in: missing export(s)" + missing;
    Unload();
    return false;
  }
  return true;
}

// The entry points are cleared with the handle because they point into the module's code; a
// repeated call finds null and frees nothing.
void PluginLibrary::Unload() {
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  GetEntryPoints = nullptr;
  Initialize = nullptr;
  Shutdown = nullptr;
}

std::wstring ExecutableDirectory() {
  wchar_t path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring directory(path, length);
  size_t slash = directory.find_last_of(L"\\/");
  // Keeps the slash itself: for C:\host\a.exe the last one is at index 7, and the first 8
  // characters give C:\host\.
  return slash == std::wstring::npos ? L".\\" : directory.substr(0, slash + 1);
}

std::string NPErrorName(NPError error) {
  static const char* const names[] = {
      "NPERR_NO_ERROR", "NPERR_GENERIC_ERROR", "NPERR_INVALID_INSTANCE_ERROR",
      "NPERR_INVALID_FUNCTABLE_ERROR", "NPERR_MODULE_LOAD_FAILED_ERROR",
      "NPERR_OUT_OF_MEMORY_ERROR", "NPERR_INVALID_PLUGIN_ERROR",
      "NPERR_INVALID_PLUGIN_DIR_ERROR", "NPERR_INCOMPATIBLE_VERSION_ERROR",
      "NPERR_INVALID_PARAM", "NPERR_INVALID_URL", "NPERR_FILE_NOT_FOUND", "NPERR_NO_DATA",
      "NPERR_STREAM_NOT_SEEKABLE"};
  // The names are indexed by error code, so 9 gives "NPERR_INVALID_PARAM (9)", while 14 or a
  // negative code gives NPERR_UNKNOWN with its number.
  std::string name = error >= 0 && error < 14 ? names[error] : "NPERR_UNKNOWN";
  return name + " (" + std::to_string(error) + ")";
}

}  // namespace npzhost
